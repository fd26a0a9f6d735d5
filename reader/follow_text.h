// The text view of a conversation, as `follow` prints it and the report
// shows it: each call's bytes on lines under a direction mark ("> " what
// the traced program sent, "< " what it received), a new line after every
// LF the bytes hold, CR, LF and tab as \r, \n and \t, other bytes outside
// printable ASCII as \xNN.
#ifndef TRACELOG_READER_FOLLOW_TEXT_H
#define TRACELOG_READER_FOLLOW_TEXT_H

#include <stdint.h>

#include <string>
#include <string_view>

#include "log_walker.h"

namespace tracelog {

const char *DirectionMark(bool sent);

class FollowText {
public:
    // The bytes of one dump line of a call; finished lines go to *out.
    void Add(uint64_t call, bool sent, std::string_view bytes, std::string *out);
    // The last line, unfinished.
    void Flush(std::string *out);

private:
    uint64_t call_ = 0;
    bool sent_ = false;
    std::string pending_;
};

// "socket 140#1 (TRACE_DEMO 011C, tcp, socket(2, 1, 6), to [127.0.0.1]:39235)"
std::string DescribeConversation(const Conversation &c);
// "140#1: 43 bytes sent, 51 received, closed at line 57"
std::string ConversationTotals(const Conversation &c);

}  // namespace tracelog

#endif
