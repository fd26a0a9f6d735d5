// tracelog summary: per traced call, per trace, per socket, the longest
// gaps and the totals, as a text table or JSON.
#include "command_line.h"
#include "commands.h"
#include "summary.h"
#include "summary_print.h"
#include "text_table.h"
#include "winsock_errors.h"

namespace tracelog {

namespace {

std::string Count(uint64_t value)
{
    return std::to_string(value);
}

// Each code seen on the call becomes its Winsock name when known, else its number, followed by how
// often it occurred; a code 12345 with no name seen twice gives "12345 x2". Entries are joined
// with ", " in the order row.codes yields them.
std::string CodesText(const CallRow &row)
{
    std::string text;
    for (auto &entry : row.codes) {
        const WinsockError *error = FindWinsockError(entry.first);
        if (!text.empty())
            text += ", ";
        text += (error ? std::string(error->name) : std::to_string(entry.first)) + " x" +
                Count(entry.second);
    }
    return text;
}

// Builds the sections in a fixed order: line counts, traces, calls, sockets, longest gaps and
// totals, each a TextTable followed by a blank line, except the totals, which end the text.
std::string PrintSummaryText(const SummaryResult &r)
{
    std::string text;
    text += "Lines: " + Count(r.lines) + " (" + Count(r.textLines) + " text, " +
            Count(r.dumpLines) + " dump, " + Count(r.badLines) + " bad)";
    // The problems count appears only when nonzero, pointing to the check command for the details.
    if (r.problems)
        text += ", " + Count(r.problems) + " problems (see tracelog check)";
    text += "\n\n";

    text += "Traces";
    // The note appears only when fewer traces were listed than exist, that is, when the --traces
    // limit cut the list.
    if (r.traces.size() < r.traceCount)
        text += " (" + Count(r.traces.size()) + " of " + Count(r.traceCount) +
                ": those that look like they lost lines, then the longest; --traces 0 lists all)";
    text += "\n";
    TextTable traces({"PROGRAM", "KEY", "MODE", "FIRST", "LAST", "LINES>", "INF>", "WRN>", "ERR>",
                      "LOST LINES?"});
    for (const TraceRow &t : r.traces) {
        traces.Row({t.program, KeyText(t.key), t.mode, FormatTime(t.firstMs, t.timesKnown),
                    FormatTime(t.lastMs, t.timesKnown), Count(t.lines), Count(t.inf),
                    Count(t.wrn), Count(t.err), TraceGapsText(t)});
    }
    text += traces.Text() + "\n";

    text += "Calls\n";
    TextTable calls({"CALL", "COUNT>", "FAILED>", "WRN>", "ERR>", "CODES"});
    for (const CallRow &c : r.callRows) {
        // Calls never seen in the logs are left out of the table.
        if (c.count == 0)
            continue;
        calls.Row({c.name, Count(c.count), Count(c.failed), Count(c.warnings), Count(c.errors),
                   CodesText(c)});
    }
    text += calls.Text();
    if (r.otherText)
        text += "  (" + Count(r.otherText) + " other text lines: started, stopped, caller's text)\n";
    text += "\n";

    text += "Sockets";
    // The result's own flag decides whether the socket list was cut, rather than comparing the row
    // count with the socket total.
    if (r.socketRowsLeftOut)
        text += " (" + Count(r.socketRows.size()) + " of " + Count(r.sockets) +
                ": those with failures, then the busiest; --sockets 0 lists all)";
    text += "\n";
    TextTable sockets({"SOCKET", "KEY", "PROTO", "OPENED BY", "ADDRESS", "SENT>", "RECEIVED>",
                       "CALLS>", "FAILED>", "CLOSED"});
    for (const SocketRow &s : r.socketRows) {
        sockets.Row({s.name, KeyText(s.key), s.transport, SocketOpenedText(s),
                     SocketAddressText(s), Count(s.bytesSent), Count(s.bytesReceived),
                     Count(s.calls), Count(s.failures), s.closed ? "yes" : "no"});
    }
    text += sockets.Text() + "\n";

    text += "Longest gaps\n";
    TextTable gaps({"ELAPSED>", "LINE>", "TRACE", "TEXT"});
    for (const GapRow &g : r.gaps) {
        // Only the first 100 bytes of the gap's line are shown, escaped by Printable, so the cell
        // may be longer than 100 characters.
        std::string quoted = Printable(g.text.substr(0, 100));
        // The file name is prefixed only when more than one log was read; with a single log the
        // line number alone is enough.
        std::string line = (r.files.size() > 1 ? g.file + ":" : "") + Count(g.line);
        gaps.Row({Count(g.elapsed) + " ms", line, g.program + " " + KeyText(g.key), quoted});
    }
    text += gaps.Text() + "\n";

    text += "Totals\n";
    // The totals table has a blank first column heading; it is built like the others and its first
    // line is cut off below.
    TextTable totals({"", ">"});
    totals.Row({"traces", Count(r.traceCount)});
    totals.Row({"calls", Count(r.calls)});
    totals.Row({"failed calls", Count(r.failedCalls)});
    totals.Row({"sockets", Count(r.sockets)});
    totals.Row({"sockets closed", Count(r.socketsClosed)});
    totals.Row({"bytes sent", Count(r.bytesSent)});
    totals.Row({"bytes received", Count(r.bytesReceived)});
    std::string table = totals.Text();
    // Drops everything up to the first newline, which assumes the headings are TextTable's first
    // line of output.
    text += table.substr(table.find('\n') + 1);
    return text;
}

}  // namespace

// Parses the options, runs one walk with a SummaryListener limited by --sockets and --traces (0
// lists all, as their help says), then prints the result as JSON or as the text tables.
int RunSummary(int argc, char **argv)
{
    CommandLine command("summary",
                        "Counts per traced call, per trace and per socket, the longest gaps and "
                        "the totals.");
    command.AddFlag("json", "print the result as JSON");
    command.AddNumber("sockets",
                      "list at most N sockets: those with failures, then the busiest (0: all)",
                      DEFAULT_SOCKET_ROWS);
    command.AddNumber("traces",
                      "list at most N traces: those that look like they lost lines, then the "
                      "longest (0: all)",
                      DEFAULT_TRACE_ROWS);
    int status;
    if (!command.Parse(argc, argv, &status))
        return status;
    SummaryListener listener((size_t)command.Number("sockets"), (size_t)command.Number("traces"));
    if (!WalkLogs(command.Logs(), {&listener}))
        return EXIT_TROUBLE;
    const SummaryResult &result = listener.Result();
    if (command.Flag("json"))
        Print(SummaryJsonText(result) + "\n");
    else
        Print(PrintSummaryText(result));
    return EXIT_CLEAN;
}

}  // namespace tracelog
