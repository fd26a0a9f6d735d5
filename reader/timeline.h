// What the report's timeline draws, gathered in the one walk: each socket's
// life as a bar (opening call to closesocket or the log's end) with its
// calls as ticks and its warnings and errors as marks, grouped by the trace
// that opened it. Past MAX_BARS sockets the bars are given up and only the
// density of calls, failures and new sockets per time slice and program is
// kept, so the page stays usable and memory stays bounded.
#ifndef TRACELOG_READER_TIMELINE_H
#define TRACELOG_READER_TIMELINE_H

#include <stdint.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "log_walker.h"

namespace tracelog {

const size_t MAX_BARS = 3000;
const size_t MAX_TICKS_PER_BAR = 200;
const size_t MAX_MARKS_PER_BAR = 50;
const size_t DENSITY_SLICES = 300;

struct TimelineMark {
    int64_t ms;
    bool warning;  // else an error
    int32_t code;
    uint64_t line;
    std::string text;  // the line from the level on
};

struct TimelineBar {
    uint64_t id;  // the conversation
    std::string name;  // "140#1"
    std::string program;
    uint32_t key;
    bool timesKnown;
    int64_t startMs, endMs;
    bool closed;
    std::string transport;
    std::string description;  // for the hover text
    uint64_t bytes;
    std::vector<int64_t> ticks;  // call times (every call while few, else spread)
    uint64_t calls;
    std::vector<TimelineMark> marks;
};

// Counts per time slice: a fixed number of slices whose width doubles
// whenever a time falls past the last.
class Density {
public:
    void Add(int64_t ms, uint64_t calls, uint64_t warnings, uint64_t errors, uint64_t opened);
    struct Slice {
        uint64_t calls = 0, warnings = 0, errors = 0, opened = 0;
    };
    int64_t Origin() const { return origin_; }
    int64_t Width() const { return width_; }
    const std::vector<Slice> &Slices() const { return slices_; }
    bool Empty() const { return !started_; }

private:
    bool started_ = false;
    int64_t origin_ = 0;
    int64_t width_ = 1;
    std::vector<Slice> slices_;
};

class TimelineListener : public WalkListener {
public:
    void OnLine(const WalkLine &walk) override;
    void OnConversationEnd(const Conversation &c) override;

    // Bars in order of the sockets' numbers of appearance, unless there were
    // too many (then empty, see Aggregated).
    const std::vector<TimelineBar> &Bars() const { return bars_; }
    bool Aggregated() const { return aggregated_; }
    uint64_t Sockets() const { return sockets_; }
    // Per program; lines of traces without a started line (relative times)
    // only when no line has a wall-clock time.
    const std::map<std::string, Density> &ByProgram() const
    {
        return densityWall_.empty() ? densityRelative_ : densityWall_;
    }
    // The time span of all lines with wall-clock times, and of the others.
    bool HasWallTimes() const { return wallSeen_; }
    int64_t FirstMs() const { return firstMs_; }
    int64_t LastMs() const { return lastMs_; }

private:
    struct Building {
        std::vector<int64_t> ticks;
        uint64_t calls = 0;
        std::vector<TimelineMark> marks;
    };

    bool aggregated_ = false;
    uint64_t sockets_ = 0;
    std::vector<TimelineBar> bars_;
    std::unordered_map<uint64_t, Building> building_;
    std::map<std::string, Density> densityWall_, densityRelative_;
    bool wallSeen_ = false;
    int64_t firstMs_ = 0, lastMs_ = 0;
};

}  // namespace tracelog

#endif
