/*
 * Checks a log's lines against the grammar in order. ReadLogLine fills a LogLine from one split
 * line and reads its call, and LogChecker::Feed judges it, passing text lines to FeedText and dump
 * lines to FeedDump. FeedText remembers the text line just seen, so a dump at offset 0 right after
 * it, with the matching indent, is tied to that call and its expected byte count. FeedDump keeps
 * each dump in open_ until it ends. Finish comes after the last line and reports dumps still
 * short.
 */
#include "log_checker.h"

#include <string.h>

namespace tracelog {

namespace {

// Indexed by Finding, so the entries must stay in the enum's order; DescribeFinding guards any
// index at or past Count.
const char *const FINDING_TEXT[(size_t)Finding::Count] = {
    "no finding",
    "bad line",
    "call line that does not fit its call's form",
    "level disagrees with the call's result",
    "level disagrees with the error code",
    "dump line that continues no open dump",
    "dump longer than its call's result",
    "dump shorter than its call's result",
};

// 10035 and the name-resolution codes above 11000 are warnings.
bool IsWarningCode(int32_t code)
{
    // For example, WRN with 10035 or 11001 passes, while WRN with 11000 or ERR with 10035 is a
    // CodeMismatch in FeedText.
    return code == 10035 || code > 11000;
}

LineCheck Found(Finding finding, LineFault fault = LineFault::None)
{
    // Only the finding and fault are set; the dump fields stay 0 and dumpEnds false, so text lines
    // and dump lines that continue nothing carry no dump context.
    return LineCheck{finding, fault, 0, 0, false};
}

}  // namespace

const char *DescribeFinding(Finding finding)
{
    size_t index = (size_t)finding;
    return index < (size_t)Finding::Count ? FINDING_TEXT[index] : "unknown finding";
}

void ReadLogLine(const SplitLine &split, uint64_t number, LogLine *line, std::string_view hint)
{
    line->number = number;
    line->length = split.length;
    line->ending = split.ending;
    line->strayCarriageReturn = split.strayCarriageReturn;
    ParseLogLine(split.bytes, &line->view, hint);
    // Reset for every line, so a line that is not text never reports a call.
    line->callParse = CallParse::NotACall;
    // stopAfter is true when the byte after the message may be read: for WRN and ERR the message
    // ends before " [code]" inside the line, and for INF only when the line ended and was not cut.
    if (line->view.shape == LineShape::Text) {
        // An INF message ends with its line; a WRN or ERR one before " [code]".
        bool stopAfter = line->view.text.level != Level::Inf || split.LineBreakAfter();
        line->callParse = ParseCall(line->view.text.message, &line->call, stopAfter);
    }
}

LineCheck LogChecker::Feed(const LogLine &line)
{
    LineCheck check = Found(Finding::None);
    // Bad lines clear lastWasText_, so a dump at offset 0 after a bad line opens with no call.
    if (line.view.shape == LineShape::Dump)
        check = FeedDump(line);
    else if (line.view.shape == LineShape::Text)
        check = FeedText(line);
    else
        lastWasText_ = false;

    // The layout of the line itself outweighs what it means for its dump or
    // call: report that first.
    LineFault fault = LineFault::None;
    // Only one fault is kept, in this order: a line that is both too long and missing its ending
    // reports TooLong. A BadLine overrides whatever FeedDump or FeedText found, but keeps the dump
    // fields they set.
    if (line.length > MAX_LINE_LENGTH)
        fault = LineFault::TooLong;
    else if (line.ending == LineEnding::Missing)
        fault = LineFault::MissingEnding;
    else if (line.ending == LineEnding::LoneLf)
        fault = LineFault::LoneLineFeed;
    else if (line.strayCarriageReturn)
        fault = LineFault::StrayCarriageReturn;
    else if (line.view.shape == LineShape::Bad)
        fault = line.view.fault;
    if (fault != LineFault::None) {
        check.finding = Finding::BadLine;
        check.fault = fault;
    }
    return check;
}

LineCheck LogChecker::FeedText(const LogLine &line)
{
    const TextFields &text = line.view.text;
    lastWasText_ = true;
    lastIndent_ = DumpIndentOf(text.program);
    lastLine_ = line.number;
    // Cleared first, so a dump after a malformed or non-call text line has no known length.
    lastDataResult_ = -1;
    if (line.callParse == CallParse::Malformed)
        return Found(Finding::MalformedCall);
    if (line.callParse != CallParse::Call)
        return Found(Finding::None);
    // Recorded before the level checks, so a call line with a level mismatch still gives its dump
    // a known length; only a positive result of a data-moving call counts.
    if (CallMovesData(line.call.call) && line.call.result > 0)
        lastDataResult_ = line.call.result;
    bool failed = CallFailed(line.call);
    if (failed != (text.level != Level::Inf))
        return Found(Finding::LevelMismatch);
    if (text.level == Level::Wrn && !IsWarningCode(text.code))
        return Found(Finding::CodeMismatch);
    if (text.level == Level::Err && IsWarningCode(text.code))
        return Found(Finding::CodeMismatch);
    return Found(Finding::None);
}

LineCheck LogChecker::FeedDump(const LogLine &line)
{
    const DumpFields &dump = line.view.dump;
    bool afterText = lastWasText_;
    lastWasText_ = false;
    size_t index = open_.size();
    // Offset 0 always opens a new dump, tied to the previous call only when the line just before
    // was text and its program gives this indent.
    if (dump.offset == 0) {
        OpenDump fresh = {dump.indent, 0, 0, line.number, -1, 0};
        if (afterText && lastIndent_ == dump.indent) {
            fresh.callLine = lastLine_;
            fresh.expected = lastDataResult_;
        }
        // The oldest entry is dropped to bound memory; a later piece of that dump then matches
        // nothing and reports DumpOutOfBlock.
        if (open_.size() >= MAX_OPEN_DUMPS)
            open_.erase(open_.begin());
        open_.push_back(fresh);
        index = open_.size() - 1;
    } else {
        for (size_t i = 0; i < open_.size(); i++) {
            // The first open dump with this indent whose next offset is this one takes the line.
            if (open_[i].indent == dump.indent && open_[i].nextOffset == dump.offset) {
                index = i;
                break;
            }
        }
        if (index == open_.size())
            return Found(Finding::DumpOutOfBlock);
    }

    OpenDump &open = open_[index];
    open.received += dump.count;
    open.nextOffset = dump.offset + dump.count;
    LineCheck check = {Finding::None, LineFault::None, open.callLine, open.startLine, false};
    bool known = open.expected >= 0;
    // A line with fewer than 16 bytes ends a dump. For a call that returned 40 bytes: lines of 16,
    // 16, 8 end at 40 with no finding; 16, 16, 16 reach 48, DumpTooLong; 16, 4 end at 20,
    // DumpCutShort. A dump of unknown length ends only on a short line.
    bool done = dump.count < DUMP_BYTES_PER_LINE;
    if (known && open.received > (uint64_t)open.expected) {
        check.finding = Finding::DumpTooLong;
        done = true;
    } else if (known && open.received == (uint64_t)open.expected) {
        done = true;
    } else if (done && known) {
        check.finding = Finding::DumpCutShort;
    }
    check.dumpEnds = done;
    if (done)
        open_.erase(open_.begin() + (ptrdiff_t)index);
    return check;
}

std::vector<ShortDump> LogChecker::Finish()
{
    std::vector<ShortDump> cut;
    for (const OpenDump &open : open_) {
        // Only dumps with a known length can be short; the rest are dropped without a report.
        if (open.expected >= 0 && open.received < (uint64_t)open.expected)
            cut.push_back({open.callLine, (uint64_t)open.expected, open.received});
    }
    open_.clear();
    return cut;
}

std::vector<Problem> CheckLogText(std::string_view bytes)
{
    std::vector<Problem> problems;
    LogLineStream stream;
    auto each = [&](const LogLine &line, const LineCheck &check) {
        if (check.finding != Finding::None)
            problems.push_back({line.number, check.finding, check.fault, std::string(line.view.raw)});
    };
    // The whole buffer goes in as one chunk. EndInput then delivers a last line that lacks LF, and
    // Finish reports short dumps at their call line with text such as "20 of 40 bytes".
    stream.Feed(bytes.data(), bytes.size(), each);
    stream.EndInput(each);
    for (const ShortDump &cut : stream.Finish()) {
        problems.push_back({cut.callLine, Finding::DumpCutShort, LineFault::None,
                            std::to_string(cut.received) + " of " + std::to_string(cut.expected) +
                                " bytes"});
    }
    return problems;
}

std::string DescribeProblem(const Problem &problem)
{
    std::string text = "line " + std::to_string(problem.line) + ": ";
    // For BadLine the fault's text says more than the finding's; the line is cut to 200 bytes for
    // the message.
    text += problem.finding == Finding::BadLine ? DescribeLineFault(problem.fault)
                                                : DescribeFinding(problem.finding);
    text += ": ";
    text += problem.text.substr(0, 200);
    return text;
}

}  // namespace tracelog
