/*
 * Counts one walk of the logs into a SummaryResult: OnLine tallies every line, per-call rows,
 * traces in first-seen order and the longest gaps, while OnConversationEnd adds each socket's
 * totals and keeps its row in a bounded heap. OnFinish runs last: it reorders the kept socket rows
 * by id, picks the trace rows to show and copies them out. The order used to pick sockets and
 * traces is in Interest and TraceBefore.
 */
#include "summary.h"

#include <algorithm>

namespace tracelog {

namespace {

// Sockets a reader wants to see first: those with failures, then the
// busiest, then the earliest.
struct Interest {
    bool failed;
    uint64_t bytes;
    uint64_t id;

    // a < b means a is less interesting: it has no failures while b does, or the same on that and
    // fewer bytes, or the same bytes and a later id.
    bool operator<(const Interest &other) const
    {
        if (failed != other.failed)
            return !failed;
        if (bytes != other.bytes)
            return bytes < other.bytes;
        return id > other.id;
    }
};

Interest InterestOf(const SocketRow &row)
{
    return {row.failures > 0, row.bytesSent + row.bytesReceived, row.id};
}

Interest InterestOf(const Conversation &c)
{
    return {c.failures > 0, c.bytesSent + c.bytesReceived, c.id};
}

// The heap's top is the least interesting row kept.
bool MoreInteresting(const SocketRow &a, const SocketRow &b)
{
    // Used as the heap comparator, so the front is the row that any newcomer must beat to be kept.
    return InterestOf(b) < InterestOf(a);
}

// Traces a reader wants to see first: those that look like they lost
// lines, then the longest.
bool TraceBefore(const Trace *a, const Trace *b)
{
    // Any restart, line outside, negative elapsed time, missing started line or missing stopped
    // line counts as lost.
    bool aLost = a->restarts || a->linesOutside || a->negativeElapsed || !a->everStarted || a->open;
    bool bLost = b->restarts || b->linesOutside || b->negativeElapsed || !b->everStarted || b->open;
    if (aLost != bLost)
        return aLost;
    if (a->textLines != b->textLines)
        return a->textLines > b->textLines;
    return a->index < b->index;
}

}  // namespace

const char *TransportName(Transport transport)
{
    // Any transport other than these two prints as "?".
    switch (transport) {
    case Transport::Tcp:
        return "tcp";
    case Transport::Udp:
        return "udp";
    default:
        return "?";
    }
}

SocketRow MakeSocketRow(const Conversation &c)
{
    SocketRow row;
    row.id = c.id;
    row.name = ConversationName(c);
    row.program = c.program;
    row.key = c.key;
    row.keys = c.keys;
    row.transport = TransportName(c.transport);
    row.openedBy = c.openText;
    row.openLine = c.openLine;
    row.listener = c.listener;
    row.boundTo = c.boundTo;
    row.connectedTo = c.connectedTo;
    row.connectFailed = c.connectFailed;
    row.listening = c.listening;
    row.calls = c.calls;
    row.failures = c.failures;
    row.sends = c.sends;
    row.receives = c.receives;
    row.bytesSent = c.bytesSent;
    row.bytesReceived = c.bytesReceived;
    row.closed = c.closed;
    row.firstLine = c.firstLine;
    row.lastLine = c.lastLine;
    row.timesKnown = c.timesKnown;
    row.firstMs = c.firstMs;
    row.lastMs = c.lastMs;
    return row;
}

SummaryListener::SummaryListener(size_t socketRows, size_t traceRows)
    : socketRows_(socketRows), traceRows_(traceRows)
{
    // One row per call value, in enum order, so OnLine can index callRows by the call's value.
    for (size_t i = 0; i < CALL_COUNT; i++) {
        CallRow row;
        row.name = CallName((Call)i);
        result_.callRows.push_back(row);
    }
}

void SummaryListener::OnLine(const WalkLine &walk)
{
    SummaryResult &r = result_;
    // One copy of an input's name serves all its lines: its place tells
    // the inputs apart.
    if (walk.file.data() != lastFile_) {
        // Comparing pointers, not text, checks each line in one step; the name is copied and
        // searched only when the pointer changes, and the find keeps one entry per name even if an
        // input shows up again.
        lastFile_ = walk.file.data();
        std::string file(walk.file);
        if (std::find(r.files.begin(), r.files.end(), file) == r.files.end())
            r.files.push_back(file);
    }
    r.lines++;
    if (walk.check.finding != Finding::None)
        r.problems++;
    const LogLine &line = walk.line;
    // Dump and bad lines count only toward the totals: they add nothing to the traces, calls or
    // gaps.
    if (line.view.shape == LineShape::Dump) {
        r.dumpLines++;
        return;
    }
    if (line.view.shape == LineShape::Bad) {
        r.badLines++;
        return;
    }
    r.textLines++;
    const Trace *trace = walk.trace;
    // A trace is kept at its first text line, which holds only if indexes are given from 0 in the
    // order traces first show up.
    if (trace && trace->index == traces_.size())
        traces_.push_back(trace);

    if (line.callParse == CallParse::Malformed)
        r.malformedCalls++;
    // Only lines that parse as calls reach the per-call rows; malformed ones were counted above
    // and also count as other text.
    if (line.callParse != CallParse::Call) {
        r.otherText++;
        return;
    }
    CallRow &row = r.callRows[(size_t)line.call.call];
    row.count++;
    r.calls++;
    if (CallFailed(line.call)) {
        row.failed++;
        r.failedCalls++;
    }
    const TextFields &text = line.view.text;
    if (text.level != Level::Inf) {
        (text.level == Level::Wrn ? row.warnings : row.errors)++;
        row.codes[text.code]++;
    }

    // The longest elapsed times, each with its line.
    uint32_t elapsed = (uint32_t)text.elapsed;
    // With GAP_ROWS at 10 and the list full down to 200 ms, a 200 ms line is skipped and a 250 ms
    // line goes in while the 200 is dropped.
    if (r.gaps.size() < GAP_ROWS || elapsed > r.gaps.back().elapsed) {
        GapRow gap{elapsed, std::string(walk.file), line.number, std::string(text.program),
                   text.key, std::string(TextFromLevel(line.view))};
        // upper_bound on a descending order puts the new row after rows of equal time, so on ties
        // the earlier line stays.
        auto at = std::upper_bound(r.gaps.begin(), r.gaps.end(), gap,
                                   [](const GapRow &a, const GapRow &b) {
                                       return a.elapsed > b.elapsed;
                                   });
        r.gaps.insert(at, gap);
        if (r.gaps.size() > GAP_ROWS)
            r.gaps.pop_back();
    }
}

void SummaryListener::OnShortDump(std::string_view, const ShortDump &)
{
    result_.problems++;
}

void SummaryListener::OnConversationEnd(const Conversation &conversation)
{
    SummaryResult &r = result_;
    r.sockets++;
    if (conversation.closed)
        r.socketsClosed++;
    r.bytesSent += conversation.bytesSent;
    r.bytesReceived += conversation.bytesReceived;
    // With no limit every row is kept and no heap is built.
    if (socketRows_ == 0) {
        r.socketRows.push_back(MakeSocketRow(conversation));
        return;
    }
    if (r.socketRows.size() < socketRows_) {
        r.socketRows.push_back(MakeSocketRow(conversation));
        std::push_heap(r.socketRows.begin(), r.socketRows.end(), MoreInteresting);
        return;
    }
    // Once the heap is full, each further conversation leaves one row out, either itself or the
    // one it replaces, so this count stays right.
    r.socketRowsLeftOut++;
    if (InterestOf(r.socketRows.front()) < InterestOf(conversation)) {
        std::pop_heap(r.socketRows.begin(), r.socketRows.end(), MoreInteresting);
        r.socketRows.back() = MakeSocketRow(conversation);
        std::push_heap(r.socketRows.begin(), r.socketRows.end(), MoreInteresting);
    }
}

void SummaryListener::OnFinish()
{
    SummaryResult &r = result_;
    // Sorting by id discards the heap order, so no conversation may end after OnFinish.
    std::sort(r.socketRows.begin(), r.socketRows.end(),
              [](const SocketRow &a, const SocketRow &b) { return a.id < b.id; });
    std::vector<const Trace *> shown = traces_;
    // partial_sort picks the traceRows_ traces that TraceBefore puts first; the sort after it
    // restores first-seen order among them. Without a cut, traces_ is already in that order.
    if (traceRows_ != 0 && shown.size() > traceRows_) {
        std::partial_sort(shown.begin(), shown.begin() + (ptrdiff_t)traceRows_, shown.end(),
                          TraceBefore);
        shown.resize(traceRows_);
        std::sort(shown.begin(), shown.end(),
                  [](const Trace *a, const Trace *b) { return a->index < b->index; });
    }
    // Counts every trace, including those cut from the table.
    r.traceCount = traces_.size();
    for (const Trace *trace : shown) {
        TraceRow row;
        row.program = trace->program;
        row.key = trace->key;
        row.mode = !trace->everStarted ? "?" : trace->processTrace ? "process" : "thread";
        row.timesKnown = trace->timesKnown;
        row.firstMs = trace->firstMs;
        row.lastMs = trace->lastMs;
        row.firstFile = trace->firstFile ? *trace->firstFile : "";
        row.lastFile = trace->lastFile ? *trace->lastFile : "";
        row.firstLine = trace->firstLine;
        row.lastLine = trace->lastLine;
        row.lines = trace->textLines;
        row.dumpLines = trace->dumpLines;
        row.inf = trace->levels[0];
        row.wrn = trace->levels[1];
        row.err = trace->levels[2];
        row.starts = trace->starts;
        row.stops = trace->stops;
        row.open = trace->open;
        row.restarts = trace->restarts;
        row.linesOutside = trace->linesOutside;
        row.negativeElapsed = trace->negativeElapsed;
        row.platform = trace->platform;
        row.version = trace->version;
        r.traces.push_back(row);
    }
}

}  // namespace tracelog
