// Every WRN and ERR line, with the name and meaning of its code and the
// lines of the same trace just before it: what `tracelog errors` prints and
// the report lists.
#ifndef TRACELOG_READER_ERROR_LINES_H
#define TRACELOG_READER_ERROR_LINES_H

#include <stdint.h>

#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "log_walker.h"

namespace tracelog {

struct ErrorLine {
    std::string file;
    uint64_t line;
    std::string program;
    uint32_t key;
    bool warning;  // WRN, else ERR
    int32_t code;
    const char *name;     // "WSAECONNREFUSED", or "" for a code no call gives
    const char *meaning;  // or ""
    std::string text;     // the whole line
    std::vector<std::pair<uint64_t, std::string>> context;  // line number, text
    int64_t timeMs;
    bool timeKnown;
    uint64_t conversation;  // the socket's conversation id, 0 for none
};

class ErrorLineListener : public WalkListener {
public:
    ErrorLineListener(size_t context, std::function<void(const ErrorLine &)> found);
    void OnLine(const WalkLine &walk) override;

    uint64_t Warnings() const { return warnings_; }
    uint64_t Errors() const { return errors_; }

private:
    size_t context_;
    std::function<void(const ErrorLine &)> found_;
    std::unordered_map<const Trace *, std::deque<std::pair<uint64_t, std::string>>> recent_;
    uint64_t warnings_ = 0, errors_ = 0;
};

}  // namespace tracelog

#endif
