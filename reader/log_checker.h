// The log's grammar over a whole stream: each line classified (log_line.h),
// call lines read (call_text.h), and the dump lines tied to the call they
// belong to.
//
// A call line and its dump go out as one piece, so a dump at offset 0
// follows its call line directly. A large dump may go out in several
// line-aligned pieces with other writers' lines between them: a piece that
// starts at an offset other than 0 continues the open dump with the same
// indent whose next offset it is. A dump holds exactly the bytes its call
// returned.
#ifndef TRACELOG_READER_LOG_CHECKER_H
#define TRACELOG_READER_LOG_CHECKER_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "call_text.h"
#include "line_splitter.h"
#include "log_line.h"

namespace tracelog {

// One line with all that can be read from it alone. The fields that the
// walk reads of every line lie in its first three cache lines.
struct LogLine {
    uint64_t number;  // 1-based
    uint64_t length;  // true length without the ending (bytes may be cut)
    LineEnding ending;
    bool strayCarriageReturn;  // a CR inside the line
    CallParse callParse;  // text lines; NotACall otherwise
    LineView view;
    CallView call;        // when callParse is Call
};

// Fills line from one split line. hint: the program of the previous text
// line (a speed-up only).
void ReadLogLine(const SplitLine &split, uint64_t number, LogLine *line,
                 std::string_view hint = {});

enum class Finding : uint8_t {
    None,
    BadLine,           // see the line's fault (ending, head, dump layout)
    MalformedCall,     // names a traced call, but its arguments don't fit
    LevelMismatch,     // INF for a failed call, WRN or ERR for one that worked
    CodeMismatch,      // WRN with an error's code, or ERR with a warning's
    DumpOutOfBlock,    // a dump line that continues no open dump
    DumpTooLong,       // more bytes than the call returned
    DumpCutShort,      // fewer bytes than the call returned
    Count
};

const char *DescribeFinding(Finding finding);

// What the checker says about one line.
struct LineCheck {
    Finding finding;
    LineFault fault;     // for BadLine
    uint64_t dumpCall;   // a dump line: its call line, 0 for a dump of no call
    uint64_t dumpStart;  // a dump line: the line where its dump began
    bool dumpEnds;       // a dump line: the last of its dump
};

// A dump that ended short of its call's result, found at the end.
struct ShortDump {
    uint64_t callLine;
    uint64_t expected;
    uint64_t received;
};

class LogChecker {
public:
    LineCheck Feed(const LogLine &line);

    // Dumps still waiting for bytes when the log ends.
    std::vector<ShortDump> Finish();

private:
    struct OpenDump {
        uint32_t indent;
        uint32_t nextOffset;
        uint64_t callLine;  // 0: a dump of no call
        uint64_t startLine;
        int64_t expected;   // bytes the call returned, -1 when unknown
        uint64_t received;
    };
    // Older open dumps are dropped past this many; they are all but always
    // dumps of no known length that ended on a full line.
    static const size_t MAX_OPEN_DUMPS = 64;

    LineCheck FeedDump(const LogLine &line);
    LineCheck FeedText(const LogLine &line);

    std::vector<OpenDump> open_;
    // The text line just before, for a dump at offset 0.
    bool lastWasText_ = false;
    uint32_t lastIndent_ = 0;
    uint64_t lastLine_ = 0;
    int64_t lastDataResult_ = -1;  // a data call's positive result, else -1
};

// The splitter, the line reader and the checker together: bytes in, in
// chunks of any size; each line out with its number and the checker's
// verdict, as each(const LogLine &, const LineCheck &).
class LogLineStream {
public:
    template <typename Each>
    void Feed(const char *data, size_t size, Each &&each)
    {
        splitter_.Feed(data, size, [&](const SplitLine &split) { Take(split, each); });
    }

    // The end of one input: its last line if it had no LF. Line numbers
    // start again; open dumps stay open (a log may go on in the next file).
    template <typename Each>
    void EndInput(Each &&each)
    {
        splitter_.Finish([&](const SplitLine &split) { Take(split, each); });
        number_ = 0;
    }

    // The end of all input: dumps still short of their call's result.
    std::vector<ShortDump> Finish() { return checker_.Finish(); }

private:
    template <typename Each>
    void Take(const SplitLine &split, Each &each)
    {
        ReadLogLine(split, ++number_, &line_, hint_);
        if (line_.view.shape == LineShape::Text && line_.view.text.program != hint_)
            hint_.assign(line_.view.text.program);
        LineCheck check = checker_.Feed(line_);
        each(line_, check);
    }

    LineSplitter splitter_;
    LogChecker checker_;
    LogLine line_;
    uint64_t number_ = 0;
    std::string hint_;  // the program of the last text line
};

// A whole log in memory, for tests: every line that has a finding.
struct Problem {
    uint64_t line;
    Finding finding;
    LineFault fault;
    std::string text;  // the line, or for a short dump "received of expected"
};
std::vector<Problem> CheckLogText(std::string_view bytes);

// "line 12: bad key column: TRACE 12 0000 INF: x" style, for messages.
std::string DescribeProblem(const Problem &problem);

}  // namespace tracelog

#endif
