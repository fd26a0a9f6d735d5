/*
 * Builds the short phrases that the printers share for one trace or socket row, and turns a whole
 * SummaryResult into one JSON document. The three text functions each collect phrases from one
 * row's fields with Join, and fall back to "-" when nothing applies. SummaryJsonText adds the line
 * counts, traces, calls, sockets, gaps and totals in that order, then hands the finished tree to
 * JsonText. Nothing is kept between calls, so the functions can be called in any order.
 */
#include "summary_print.h"

#include <nlohmann/json.hpp>

#include "command_line.h"
#include "json_text.h"
#include "winsock_errors.h"

namespace tracelog {

namespace {

// Adds ", " only when text already holds something, so the first part has no leading separator:
// joining "no stop" and then "2 restarts" gives "no stop, 2 restarts".
void Join(std::string *text, const std::string &part)
{
    if (!text->empty())
        *text += ", ";
    *text += part;
}

// When known is set, ms is rendered by FormatDateTime; otherwise it is rendered by FormatTime(ms,
// false). Each trace therefore chooses by its own timesKnown flag.
nlohmann::json TimeJson(int64_t ms, bool known)
{
    return known ? nlohmann::json(FormatDateTime(ms)) : nlohmann::json(FormatTime(ms, false));
}

}  // namespace

std::string TraceGapsText(const TraceRow &t)
{
    std::string text;
    // A mode of "?" is what this function takes as the sign that no start line was seen.
    if (t.mode == "?")
        Join(&text, "no start");
    if (t.open)
        Join(&text, "no stop");
    if (t.restarts)
        Join(&text, std::to_string(t.restarts) + " restarts");
    if (t.linesOutside)
        Join(&text, std::to_string(t.linesOutside) + " lines outside start/stop");
    if (t.negativeElapsed)
        Join(&text, std::to_string(t.negativeElapsed) + " negative elapsed");
    // Returning "-" keeps a table cell from being blank when the trace shows none of these signs.
    return text.empty() ? "-" : text;
}

std::string SocketOpenedText(const SocketRow &s)
{
    if (s.openedBy.empty())
        return "-";
    std::string_view call = s.openedBy;
    // When the fourth character is a colon, the first five characters are cut: "xyz: socket(2, 1,
    // 6) returned 140" becomes "socket(2, 1, 6) returned 140". The size check keeps call[3] in
    // range.
    if (call.size() > 5 && call[3] == ':')
        call.remove_prefix(5);
    // A listener of 0 or more keeps only the name before the first '(' and appends that number,
    // giving "accept on 132". A negative listener means the socket did not come from one.
    if (s.listener >= 0)
        return std::string(call.substr(0, call.find('('))) + " on " + std::to_string(s.listener);
    // When " returned " is absent, rfind gives npos and substr keeps the whole call text.
    size_t end = call.rfind(" returned ");
    return std::string(call.substr(0, end));
}

std::string SocketAddressText(const SocketRow &s)
{
    std::string text;
    if (!s.boundTo.empty())
        Join(&text, "bound " + Printable(s.boundTo));
    if (s.listening)
        Join(&text, "listening");
    // A failed connect still shows its target address, marked "(failed)", after any bound or
    // listening phrases.
    if (!s.connectedTo.empty())
        Join(&text, "to " + Printable(s.connectedTo) + (s.connectFailed ? " (failed)" : ""));
    return text.empty() ? "-" : text;
}

std::string SummaryJsonText(const SummaryResult &r)
{
    nlohmann::json json;
    json["files"] = r.files;
    json["lines"] = {{"total", r.lines},
                     {"text", r.textLines},
                     {"dump", r.dumpLines},
                     {"bad", r.badLines},
                     {"problems", r.problems}};
    // There is one object per kept trace. Times pass through TimeJson, so "first" and "last" are
    // dates or relative times depending on that trace's timesKnown.
    nlohmann::json traces = nlohmann::json::array();
    for (const TraceRow &t : r.traces) {
        traces.push_back({{"program", t.program},
                          {"key", KeyText(t.key)},
                          {"mode", t.mode},
                          {"first", TimeJson(t.firstMs, t.timesKnown)},
                          {"last", TimeJson(t.lastMs, t.timesKnown)},
                          {"first_line", t.firstLine},
                          {"last_line", t.lastLine},
                          {"lines", t.lines},
                          {"dump_lines", t.dumpLines},
                          {"inf", t.inf},
                          {"wrn", t.wrn},
                          {"err", t.err},
                          {"starts", t.starts},
                          {"stops", t.stops},
                          {"open_at_end", t.open},
                          {"restarts", t.restarts},
                          {"lines_outside", t.linesOutside},
                          {"negative_elapsed", t.negativeElapsed},
                          {"platform", t.platform},
                          {"version", t.version}});
    }
    json["traces"] = traces;
    // traceCount counts every trace, while r.traces holds only the rows kept, so the difference is
    // the number of traces left out of the list.
    json["traces_left_out"] = r.traceCount - r.traces.size();
    // Calls form an object keyed by name rather than an array, so a second row with the same name
    // would overwrite the first.
    nlohmann::json calls = nlohmann::json::object();
    for (const CallRow &c : r.callRows) {
        nlohmann::json codes = nlohmann::json::object();
        for (auto &entry : c.codes) {
            // JSON object keys must be strings, so the code becomes decimal text. A code missing
            // from the Winsock table still keeps its count, with an empty name.
            const WinsockError *error = FindWinsockError(entry.first);
            codes[std::to_string(entry.first)] = {{"name", error ? error->name : ""},
                                                  {"count", entry.second}};
        }
        calls[c.name] = {{"count", c.count},
                         {"failed", c.failed},
                         {"warnings", c.warnings},
                         {"errors", c.errors},
                         {"codes", codes}};
    }
    json["calls"] = calls;
    nlohmann::json sockets = nlohmann::json::array();
    // opened_by uses the same shortened text as the printers, but bound_to and connected_to stay
    // raw, without the Printable pass that SocketAddressText applies.
    for (const SocketRow &s : r.socketRows) {
        sockets.push_back({{"socket", s.name},
                           {"program", s.program},
                           {"key", KeyText(s.key)},
                           {"transport", s.transport},
                           {"opened_by", SocketOpenedText(s)},
                           {"open_line", s.openLine},
                           {"bound_to", s.boundTo},
                           {"connected_to", s.connectedTo},
                           {"connect_failed", s.connectFailed},
                           {"listening", s.listening},
                           {"calls", s.calls},
                           {"failures", s.failures},
                           {"sends", s.sends},
                           {"receives", s.receives},
                           {"bytes_sent", s.bytesSent},
                           {"bytes_received", s.bytesReceived},
                           {"closed", s.closed},
                           {"first_line", s.firstLine},
                           {"last_line", s.lastLine}});
    }
    json["sockets"] = sockets;
    // The number of sockets left out is read ready-made from the result; it is not derived the way
    // traces_left_out is.
    json["sockets_left_out"] = r.socketRowsLeftOut;
    nlohmann::json gaps = nlohmann::json::array();
    for (const GapRow &g : r.gaps) {
        gaps.push_back({{"elapsed_ms", g.elapsed},
                        {"file", g.file},
                        {"line", g.line},
                        {"program", g.program},
                        {"key", KeyText(g.key)},
                        {"text", g.text}});
    }
    json["gaps"] = gaps;
    json["totals"] = {{"traces", r.traceCount},    {"calls", r.calls},
                      {"failed_calls", r.failedCalls}, {"other_text", r.otherText},
                      {"malformed_calls", r.malformedCalls}, {"sockets", r.sockets},
                      {"sockets_closed", r.socketsClosed},   {"bytes_sent", r.bytesSent},
                      {"bytes_received", r.bytesReceived}};
    return JsonText(json, 1);
}

}  // namespace tracelog
