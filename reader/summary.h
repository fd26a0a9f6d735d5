// What `tracelog summary` counts in one walk: per traced call, per trace,
// per socket, the longest gaps and the totals. The result is plain data;
// the text, JSON and HTML printers each read it.
#ifndef TRACELOG_READER_SUMMARY_H
#define TRACELOG_READER_SUMMARY_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "log_walker.h"

namespace tracelog {

struct CallRow {
    std::string name;
    uint64_t count = 0, failed = 0, warnings = 0, errors = 0;
    std::map<int32_t, uint64_t> codes;  // failures by error code
};

struct TraceRow {
    std::string program;
    uint32_t key;
    std::string mode;  // "thread", "process" or "?" (no started line)
    bool timesKnown;
    int64_t firstMs, lastMs;
    std::string firstFile, lastFile;
    uint64_t firstLine, lastLine;
    uint64_t lines, dumpLines;
    uint64_t inf, wrn, err;
    uint64_t starts, stops;
    bool open;  // no stopped line at the end
    uint64_t restarts, linesOutside, negativeElapsed;
    std::string platform, version;
};

struct SocketRow {
    uint64_t id;
    std::string name;  // "140#1"
    std::string program;
    uint32_t key;
    std::vector<uint32_t> keys;
    std::string transport;  // "tcp", "udp" or "?"
    std::string openedBy;   // the opening line from the level on, or ""
    uint64_t openLine;
    int64_t listener;
    std::string boundTo, connectedTo;
    bool connectFailed;
    bool listening;
    uint64_t calls, failures;
    uint64_t sends, receives, bytesSent, bytesReceived;
    bool closed;
    uint64_t firstLine, lastLine;
    bool timesKnown;
    int64_t firstMs, lastMs;
};

struct GapRow {
    uint32_t elapsed;  // ms
    std::string file;
    uint64_t line;
    std::string program;
    uint32_t key;
    std::string text;  // the line from the level on
};

struct SummaryResult {
    std::vector<std::string> files;
    uint64_t lines = 0, textLines = 0, dumpLines = 0, badLines = 0;
    uint64_t problems = 0;  // every finding of check
    uint64_t calls = 0, failedCalls = 0, otherText = 0, malformedCalls = 0;
    uint64_t bytesSent = 0, bytesReceived = 0;
    uint64_t sockets = 0, socketsClosed = 0;
    std::vector<CallRow> callRows;      // the 24 calls, in the tracers' order
    std::vector<TraceRow> traces;       // those that lost lines, then the longest
    uint64_t traceCount = 0;
    std::vector<SocketRow> socketRows;  // the busiest ones, by id
    uint64_t socketRowsLeftOut = 0;
    std::vector<GapRow> gaps;           // longest first
};

// Socket rows kept: those with failures first, then by bytes moved.
const size_t DEFAULT_SOCKET_ROWS = 100;
const size_t DEFAULT_TRACE_ROWS = 100;
const size_t GAP_ROWS = 10;

SocketRow MakeSocketRow(const Conversation &conversation);
const char *TransportName(Transport transport);

class SummaryListener : public WalkListener {
public:
    explicit SummaryListener(size_t socketRows = DEFAULT_SOCKET_ROWS,
                             size_t traceRows = DEFAULT_TRACE_ROWS);

    void OnLine(const WalkLine &walk) override;
    void OnShortDump(std::string_view file, const ShortDump &cut) override;
    void OnConversationEnd(const Conversation &conversation) override;
    void OnFinish() override;

    const SummaryResult &Result() const { return result_; }

private:
    size_t socketRows_;  // 0: all
    size_t traceRows_;   // 0: all
    SummaryResult result_;
    std::vector<const Trace *> traces_;
    const char *lastFile_ = nullptr;  // the name of the input of the last line
};

}  // namespace tracelog

#endif
