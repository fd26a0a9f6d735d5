// Which conversation `follow` (and the report's links) mean: a socket
// number, optionally the Nth socket of that number ("140#2"), optionally
// only as one trace used it.
#ifndef TRACELOG_READER_FOLLOW_FILTER_H
#define TRACELOG_READER_FOLLOW_FILTER_H

#include <stdint.h>

#include <algorithm>
#include <string>

#include "log_walker.h"

namespace tracelog {

struct FollowFilter {
    int64_t socket = -1;
    uint32_t generation = 0;  // 0: every socket of the number
    bool hasKey = false;
    uint32_t key = 0;

    bool Matches(const Conversation &c) const
    {
        if (c.socket != socket || (generation != 0 && c.generation != generation))
            return false;
        return !hasKey || std::find(c.keys.begin(), c.keys.end(), key) != c.keys.end();
    }
};

// socketText "140" or "140#2"; keyText "" or hex ("010C"). False and
// *problem for text that is neither.
bool ParseFollowFilter(const std::string &socketText, const std::string &keyText,
                       FollowFilter *filter, std::string *problem);

}  // namespace tracelog

#endif
