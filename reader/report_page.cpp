/*
 * Builds one self-contained HTML page from a finished summary, timeline, error list and
 * conversation texts. ReportPage writes the head and the counts, then either BarsSvg (one bar per
 * socket) or DensitySvg (per-program time slices, when the timeline is aggregated), then
 * TablesHtml, ErrorsHtml and the conversation sections. Every piece is a string built by
 * concatenation, with log text passed through Html first. Conversation sections carry ids
 * "conv-<id>", and the bars, socket rows and error rows link to them only for ids in the linked
 * set.
 */
#include "report_page.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <set>

#include "command_line.h"
#include "summary_print.h"
#include "winsock_errors.h"

namespace tracelog {

namespace {

// Pixel layout shared by both timelines: labels take the first 240 px and the plot the next 1000,
// axis labels sit above AXIS_HEIGHT, and each bar row is ROW_HEIGHT tall.
const int LABEL_WIDTH = 240;
const int PLOT_WIDTH = 1000;
const int AXIS_HEIGHT = 34;
const int ROW_HEIGHT = 14;
const int BAR_HEIGHT = 10;
const int GROUP_GAP = 22;
const int DENSITY_HEIGHT = 70;

// Inlined in the page's head, so the report needs no other file; the class names match those the
// SVG and table code emit.
const char STYLE[] = R"(
body { font: 14px/1.4 sans-serif; margin: 24px; color: #1d2330; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 18px; margin: 28px 0 8px; border-bottom: 1px solid #d0d5dd; }
h3 { font-size: 14px; margin: 18px 0 4px; }
p.note { color: #5b6475; margin: 4px 0; }
table { border-collapse: collapse; margin: 6px 0; }
th, td { border: 1px solid #d0d5dd; padding: 2px 8px; text-align: left; vertical-align: top; }
th { background: #eef1f6; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
td.t, pre { font-family: monospace; font-size: 12px; }
pre { background: #f6f8fb; border: 1px solid #d0d5dd; padding: 8px; overflow-x: auto; }
.timeline { border: 1px solid #d0d5dd; background: #fff; }
.timeline text { font: 11px monospace; fill: #1d2330; }
.timeline .group { font-weight: bold; }
.timeline .grid { stroke: #e3e7ee; }
.bar.tcp { fill: #2f6fd6; }
.bar.udp { fill: #1b9e8a; }
.bar.unknown { fill: #7a8699; }
.bar.open { stroke: #1d2330; stroke-dasharray: 3 2; }
.ticks { stroke: #ffffff; stroke-width: 1; opacity: 0.8; }
.mark.wrn { fill: #f0a020; stroke: #7a4d00; }
.mark.err { fill: #d62f2f; stroke: #5a0000; }
.density.calls { fill: #9aa6b8; }
.density.wrn { fill: #f0a020; }
.density.err { fill: #d62f2f; }
.key span { display: inline-block; width: 12px; height: 10px; margin: 0 4px 0 12px; }
)";

std::string Number(uint64_t value)
{
    return std::to_string(value);
}

// Every argument is a double, so formats may use only floating conversions, and callers print
// their ints with %.0f. Text past 127 characters is cut.
std::string Format(const char *format, double a, double b = 0, double c = 0, double d = 0)
{
    char text[128];
    snprintf(text, sizeof(text), format, a, b, c, d);
    return text;
}

// text goes in as given, so callers escape log text with Html beforehand.
std::string Cell(const std::string &text, const char *cls = nullptr)
{
    return cls ? "<td class=\"" + std::string(cls) + "\">" + text + "</td>"
               : "<td>" + text + "</td>";
}

std::string NumberCell(uint64_t value)
{
    return Cell(Number(value), "n");
}

std::string Row(const std::vector<std::string> &cells)
{
    std::string row = "<tr>";
    for (const std::string &cell : cells)
        row += cell;
    return row + "</tr>\n";
}

std::string Header(const std::vector<std::string> &names)
{
    std::string row = "<tr>";
    for (const std::string &name : names)
        row += "<th>" + name + "</th>";
    return row + "</tr>\n";
}

// An unknown code falls back to the number itself.
std::string CodeName(int32_t code)
{
    const WinsockError *error = FindWinsockError(code);
    return error ? error->name : std::to_string(code);
}

// Either the name, number and meaning, or the number with a note that it matches no known error.
std::string CodeMeaning(int32_t code)
{
    const WinsockError *error = FindWinsockError(code);
    return error ? std::string(error->name) + " (" + std::to_string(code) + "): " + error->meaning
                 : std::to_string(code) + ": not a Windows Sockets error code";
}

// Time to x over the axis [first, last].
struct Axis {
    int64_t first, last;
    bool wall;
    double X(int64_t ms) const
    {
        // A zero or backward range divides by 1 instead, and times outside the range are clamped
        // to the plot's edges. Example: first 0, last 2000 and ms 500 give 240 + 0.25 * 1000 =
        // 490.
        double span = last > first ? (double)(last - first) : 1.0;
        double at = (double)(ms - first) / span;
        at = at < 0 ? 0 : at > 1 ? 1 : at;
        return LABEL_WIDTH + at * PLOT_WIDTH;
    }
};

// Round steps for the axis labels: 1, 2 or 5 times a power of ten, in ms.
int64_t AxisStep(int64_t span)
{
    // Tries 1, 2 and 5 times each power of ten and returns the first step that fits into the span
    // at most 8 times. Example: for span 2000, steps 1 through 200 fail and 500 is returned,
    // giving labels at 0, 500, 1000, 1500 and 2000.
    int64_t step = 1;
    while (span / step > 8) {
        if (span / (step * 2) <= 8)
            return step * 2;
        if (span / (step * 5) <= 8)
            return step * 5;
        step *= 10;
    }
    return step;
}

std::string AxisSvg(const Axis &axis, int height)
{
    std::string svg;
    int64_t span = axis.last - axis.first;
    int64_t step = AxisStep(span > 0 ? span : 1);
    // The first label is rounded up to a multiple of step: first 1250 with step 500 starts at
    // 1500. Division truncates toward zero, which rounds a negative first up as well (-750 gives
    // -500).
    int64_t first = (axis.first / step) * step;
    if (first < axis.first)
        first += step;
    for (int64_t ms = first; ms <= axis.last; ms += step) {
        double x = axis.X(ms);
        // Each label also draws a grid line from just under the labels down the full height.
        svg += Format("<line class=\"grid\" x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\"/>", x,
                      AXIS_HEIGHT - 6, x, height);
        svg += Format("<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\">", x, AXIS_HEIGHT - 12) +
               Html(FormatTime(ms, axis.wall)) + "</text>\n";
    }
    return svg;
}

std::string MarkTitle(const TimelineMark &mark)
{
    // Tooltip of a warning or error circle: the code's meaning, then the log line number, the wall
    // time and the line text.
    return CodeMeaning(mark.code) + "\nline " + Number(mark.line) + ", " +
           FormatTime(mark.ms, true) + ": " + mark.text;
}

// One bar per socket, grouped by the trace that opened it.
std::string BarsSvg(const TimelineListener &timeline, const std::set<uint64_t> &linked)
{
    std::vector<const TimelineBar *> bars;
    for (const TimelineBar &bar : timeline.Bars())
        bars.push_back(&bar);
    std::sort(bars.begin(), bars.end(),
              [](const TimelineBar *a, const TimelineBar *b) { return a->id < b->id; });
    // Groups in order of their first socket.
    std::vector<std::pair<std::string, std::vector<const TimelineBar *>>> groups;
    // groupIndex only finds a group; groups keeps them in order of their first socket's id,
    // because the bars were sorted by id.
    std::map<std::string, size_t> groupIndex;
    for (const TimelineBar *bar : bars) {
        std::string name = bar->program + " " + KeyText(bar->key);
        auto found = groupIndex.find(name);
        if (found == groupIndex.end()) {
            found = groupIndex.emplace(name, groups.size()).first;
            groups.push_back({name, {}});
        }
        groups[found->second].second.push_back(bar);
    }

    // With wall times the axis spans the timeline's whole range; without them, it spans the bars
    // themselves.
    Axis axis{timeline.FirstMs(), timeline.LastMs(), timeline.HasWallTimes()};
    if (!axis.wall && !bars.empty()) {
        axis.first = bars.front()->startMs;
        axis.last = bars.front()->endMs;
        for (const TimelineBar *bar : bars) {
            axis.first = std::min(axis.first, bar->startMs);
            axis.last = std::max(axis.last, bar->endMs);
        }
    }
    // Starts at 1 so the shade's denominator is at least log 2 and never zero, even when no bar
    // moved a byte.
    uint64_t mostBytes = 1;
    for (const TimelineBar *bar : bars)
        mostBytes = std::max(mostBytes, bar->bytes);

    std::string body;
    int y = AXIS_HEIGHT;
    for (const auto &group : groups) {
        y += 6;
        body += Format("<text class=\"group\" x=\"4\" y=\"%.0f\">", y + 10) + Html(group.first) +
                "</text>\n";
        y += GROUP_GAP - 6;
        for (const TimelineBar *bar : group.second) {
            // A bar still open at the end runs to the axis end, and a closed one ends at its
            // close. Bars are at least 2 px wide so short ones stay visible.
            int64_t end = bar->closed ? bar->endMs : std::max(bar->endMs, axis.last);
            double x1 = axis.X(bar->startMs), x2 = axis.X(end);
            double width = std::max(2.0, x2 - x1);
            // Shade: the more bytes, the darker (on a log scale).
            double shade = 0.3 + 0.7 * log((double)bar->bytes + 1) / log((double)mostBytes + 1);
            body += Format("<text x=\"16\" y=\"%.0f\">", y + BAR_HEIGHT - 1) + Html(bar->name) +
                    " " + bar->transport + "</text>";
            // Only conversations shown on the page get a link, to their section's anchor.
            std::string link = linked.count(bar->id) ? "#conv-" + Number(bar->id) : "";
            if (!link.empty())
                body += "<a href=\"" + link + "\">";
            // The transport "?" takes the class unknown; any other transport name is used as the
            // class directly.
            body += "<rect class=\"bar " + (bar->transport == "?" ? std::string("unknown") : bar->transport) +
                    (bar->closed ? "" : " open") + "\" data-socket=\"" + Html(bar->name) + "\"" +
                    Format(" x=\"%.1f\" y=\"%.0f\" width=\"%.1f\" height=\"%.0f\"", x1, y, width,
                           BAR_HEIGHT) +
                    Format(" fill-opacity=\"%.2f\">", shade) + "<title>" +
                    Html(bar->description + (bar->closed ? "" : " (still open at the end)")) +
                    "</title></rect>";
            if (!link.empty())
                body += "</a>";
            if (!bar->ticks.empty()) {
                std::string path;
                // One short vertical stroke per call time, all drawn in a single path.
                for (int64_t tick : bar->ticks)
                    path += Format("M%.1f %.0fv%.0f", axis.X(tick), y + 1, BAR_HEIGHT - 2);
                body += "<path class=\"ticks\" d=\"" + path + "\"/>";
            }
            for (const TimelineMark &mark : bar->marks) {
                body += std::string("<circle class=\"mark ") + (mark.warning ? "wrn" : "err") +
                        "\" data-code=\"" + std::to_string(mark.code) + "\"" +
                        Format(" cx=\"%.1f\" cy=\"%.0f\" r=\"4.5\">", axis.X(mark.ms),
                               y + BAR_HEIGHT / 2) +
                        "<title>" + Html(MarkTitle(mark)) + "</title></circle>";
            }
            body += "\n";
            y += ROW_HEIGHT;
        }
    }
    // The height follows the rows drawn: 22 px per group heading, ROW_HEIGHT per bar, and 8 px at
    // the bottom.
    int height = y + 8;
    // Both timelines use the id timeline, and ReportPage emits only one of them per page.
    return Format("<svg class=\"timeline\" id=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" "
                  "width=\"%.0f\" height=\"%.0f\">\n",
                  LABEL_WIDTH + PLOT_WIDTH + 16, height) +
           AxisSvg(axis, height) + body + "</svg>\n";
}

// Per program: calls, warnings and errors per time slice.
std::string DensitySvg(const TimelineListener &timeline)
{
    const auto &programs = timeline.ByProgram();
    // The range covers every non-empty program's slices, from its origin to origin plus
    // DENSITY_SLICES widths. With no data, first stays above last and nothing is drawn.
    int64_t first = INT64_MAX, last = INT64_MIN;
    for (const auto &entry : programs) {
        const Density &d = entry.second;
        if (d.Empty())
            continue;
        first = std::min(first, d.Origin());
        last = std::max(last, d.Origin() + d.Width() * (int64_t)DENSITY_SLICES);
    }
    if (first > last)
        return "";
    Axis axis{first, last, timeline.HasWallTimes()};
    std::string body;
    int y = AXIS_HEIGHT;
    for (const auto &entry : programs) {
        const Density &d = entry.second;
        if (d.Empty())
            continue;
        // Heights are scaled to this program's busiest slice, so each program has its own vertical
        // scale.
        uint64_t most = 1;
        for (const auto &slice : d.Slices())
            most = std::max(most, slice.calls);
        body += Format("<text class=\"group\" x=\"4\" y=\"%.0f\">", y + 14) + Html(entry.first) +
                "</text>\n";
        int base = y + DENSITY_HEIGHT;
        for (size_t i = 0; i < d.Slices().size(); i++) {
            const Density::Slice &slice = d.Slices()[i];
            if (slice.calls == 0)
                continue;
            int64_t start = d.Origin() + d.Width() * (int64_t)i;
            double x = axis.X(start), w = std::max(1.0, axis.X(start + d.Width()) - x);
            // Example: most 30 gives (70 - 10) / 30 = 2 px per call, so a slice of 12 calls is 24
            // px tall; every drawn column is at least 1 px.
            double scale = (DENSITY_HEIGHT - 10) / (double)most;
            auto column = [&](const char *cls, uint64_t count, const std::string &title) {
                double h = std::max(1.0, count * scale);
                body += std::string("<rect class=\"density ") + cls + "\"" +
                        Format(" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\">", x,
                               base - h, w, h) +
                        "<title>" + Html(title) + "</title></rect>";
            };
            std::string when = FormatTime(start, axis.wall) + " + " + Number(d.Width()) + " ms: ";
            // Warnings and errors are drawn over the calls column at the same x and on the same
            // scale, and only when their count isn't zero.
            column("calls", slice.calls,
                   when + Number(slice.calls) + " calls, " + Number(slice.opened) + " sockets opened");
            if (slice.warnings)
                column("wrn", slice.warnings, when + Number(slice.warnings) + " warnings");
            if (slice.errors)
                column("err", slice.errors, when + Number(slice.errors) + " errors");
        }
        body += "\n";
        // Each program's block is DENSITY_HEIGHT tall, followed by GROUP_GAP.
        y = base + GROUP_GAP;
    }
    int height = y;
    return Format("<svg class=\"timeline\" id=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" "
                  "width=\"%.0f\" height=\"%.0f\">\n",
                  LABEL_WIDTH + PLOT_WIDTH + 16, height) +
           AxisSvg(axis, height) + body + "</svg>\n";
}

std::string TablesHtml(const SummaryResult &r, const std::set<uint64_t> &linked)
{
    std::string html;
    html += "<h2>Traces</h2>\n";
    // The note appears only when the summary kept fewer traces than it counted.
    if (r.traces.size() < r.traceCount)
        html += "<p class=\"note\">" + Number(r.traces.size()) + " of " + Number(r.traceCount) +
                " traces: those that look like they lost lines, then the longest.</p>\n";
    html += "<table id=\"traces\">\n" +
            Header({"Program", "Key", "Mode", "First", "Last", "Lines", "INF", "WRN", "ERR",
                    "Lost lines?", "Platform"});
    for (const TraceRow &t : r.traces) {
        html += Row({Cell(Html(t.program)), Cell(KeyText(t.key), "t"), Cell(t.mode),
                     Cell(FormatTime(t.firstMs, t.timesKnown), "t"),
                     Cell(FormatTime(t.lastMs, t.timesKnown), "t"), NumberCell(t.lines),
                     NumberCell(t.inf), NumberCell(t.wrn), NumberCell(t.err),
                     Cell(Html(TraceGapsText(t))), Cell(Html(t.platform))});
    }
    html += "</table>\n<h2>Calls</h2>\n<table id=\"calls\">\n" +
            Header({"Call", "Count", "Failed", "WRN", "ERR", "Codes"});
    for (const CallRow &c : r.callRows) {
        // Calls never made are left out of the table.
        if (c.count == 0)
            continue;
        // Each code is listed as its name followed by ×count, separated by commas.
        std::string codes;
        for (auto &entry : c.codes)
            codes += (codes.empty() ? "" : ", ") + CodeName(entry.first) + " &times;" +
                     Number(entry.second);
        html += Row({Cell(c.name, "t"), NumberCell(c.count), NumberCell(c.failed),
                     NumberCell(c.warnings), NumberCell(c.errors), Cell(codes)});
    }
    html += "</table>\n<h2>Sockets</h2>\n";
    if (r.socketRowsLeftOut)
        html += "<p class=\"note\">" + Number(r.socketRows.size()) + " of " + Number(r.sockets) +
                " sockets: those with failures, then the busiest.</p>\n";
    html += "<table id=\"sockets\">\n" +
            Header({"Socket", "Program", "Key", "Proto", "Opened by", "Address", "Sent",
                    "Received", "Calls", "Failed", "Closed"});
    for (const SocketRow &s : r.socketRows) {
        std::string name = Html(s.name);
        if (linked.count(s.id))
            name = "<a href=\"#conv-" + Number(s.id) + "\">" + name + "</a>";
        html += Row({Cell(name, "t"), Cell(Html(s.program)), Cell(KeyText(s.key), "t"),
                     Cell(s.transport), Cell(Html(SocketOpenedText(s)), "t"),
                     Cell(Html(SocketAddressText(s)), "t"), NumberCell(s.bytesSent),
                     NumberCell(s.bytesReceived), NumberCell(s.calls), NumberCell(s.failures),
                     Cell(s.closed ? "yes" : "no")});
    }
    html += "</table>\n<h2>Longest gaps</h2>\n<table id=\"gaps\">\n" +
            Header({"Elapsed", "Line", "Trace", "Text"});
    for (const GapRow &g : r.gaps) {
        // The log line number gets a file prefix only when more than one input was read.
        html += Row({Cell(Number(g.elapsed) + " ms", "n"),
                     Cell(Html((r.files.size() > 1 ? g.file + ":" : "") + Number(g.line)), "n"),
                     Cell(Html(g.program + " " + KeyText(g.key))), Cell(Html(g.text), "t")});
    }
    html += "</table>\n<h2>Totals</h2>\n<table id=\"totals\">\n";
    const std::pair<const char *, uint64_t> totals[] = {
        {"lines", r.lines},         {"bad lines", r.badLines},
        {"problems (see tracelog check)", r.problems},
        {"traces", r.traceCount},   {"calls", r.calls},
        {"failed calls", r.failedCalls}, {"sockets", r.sockets},
        {"sockets closed", r.socketsClosed}, {"bytes sent", r.bytesSent},
        {"bytes received", r.bytesReceived},
    };
    for (const auto &total : totals)
        html += Row({Cell(total.first), NumberCell(total.second)});
    return html + "</table>\n";
}

std::string ErrorsHtml(const std::vector<ErrorLine> &errors, uint64_t count)
{
    std::string html = "<h2>Warnings and errors</h2>\n";
    // The note appears only when the list holds fewer errors than were counted.
    if (errors.size() < count)
        html += "<p class=\"note\">The first " + Number(errors.size()) + " of " + Number(count) +
                " (tracelog errors lists them all).</p>\n";
    if (errors.empty())
        return html + "<p class=\"note\">None.</p>\n";
    html += "<table id=\"errors\">\n" + Header({"Line", "Time", "Level", "Code", "Meaning", "Line text"});
    for (const ErrorLine &e : errors) {
        std::string where = e.file + ":" + Number(e.line);
        // A code without a name shows as its unsigned 32-bit value, with the signed value in
        // parentheses: -1 shows as 4294967295 (-1).
        std::string code = *e.name ? std::string(e.name) : Number((uint64_t)(uint32_t)e.code);
        std::string text = Html(e.text);
        // An error on a conversation shown on the page links to that conversation's section.
        if (e.conversation)
            text = "<a href=\"#conv-" + Number(e.conversation) + "\">" + text + "</a>";
        html += Row({Cell(Html(where), "t"), Cell(FormatTime(e.timeMs, e.timeKnown), "t"),
                     Cell(e.warning ? "WRN" : "ERR"), Cell(Html(code) + " (" + std::to_string(e.code) + ")", "t"),
                     Cell(Html(*e.meaning ? e.meaning : "not a Windows Sockets error code")),
                     Cell(text, "t")});
    }
    return html + "</table>\n";
}

}  // namespace

std::string Html(const std::string &text)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string html;
    html.reserve(text.size());
    for (char c : text) {
        unsigned char byte = (unsigned char)c;
        // Control bytes other than newline, and every byte above 0x7E, are written as the text
        // \xHH. A tab becomes \x09, and each byte of a multi-byte UTF-8 character is written this
        // way.
        if ((byte < 0x20 && c != '\n') || byte > 0x7E) {
            html += "\\x";
            html += HEX[byte >> 4];
            html += HEX[byte & 15];
            continue;
        }
        // The four characters that HTML gives meaning to in text and double-quoted attributes
        // become entities; every other printable byte passes through.
        switch (c) {
        case '&':
            html += "&amp;";
            break;
        case '<':
            html += "&lt;";
            break;
        case '>':
            html += "&gt;";
            break;
        case '"':
            html += "&quot;";
            break;
        default:
            html += c;
        }
    }
    return html;
}

std::string ReportPage(const ReportInput &input)
{
    const SummaryResult &r = *input.summary;
    const TimelineListener &timeline = *input.timeline;
    // Ids of the conversations the page shows; only these get links.
    std::set<uint64_t> linked;
    for (const ConversationText &c : *input.conversations)
        linked.insert(c.id);

    std::string files;
    // The input names joined with commas, for the title and the first note.
    for (const std::string &file : r.files)
        files += (files.empty() ? "" : ", ") + file;
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>Trace report: " +
                       Html(files) + "</title>\n<style>" + STYLE + "</style>\n</head>\n<body>\n";
    html += "<h1>Trace report</h1>\n<p class=\"note\">" + Html(files) + ": " + Number(r.lines) +
            " lines, " + Number(r.traceCount) + " traces, " + Number(r.sockets) + " sockets, " +
            Number(r.calls) + " calls, " + Number(r.failedCalls) + " failed";
    // Layout problems are mentioned only when there are some.
    if (r.problems)
        html += ", " + Number(r.problems) + " lines that break the log's layout";
    html += ".</p>\n";

    html += "<h2>Timeline</h2>\n";
    // An aggregated timeline gets the density chart; otherwise one bar per socket, with a note
    // when the times are relative.
    if (timeline.Aggregated()) {
        html += "<p class=\"note\" id=\"aggregated\">" + Number(timeline.Sockets()) +
                " sockets are too many to draw one by one: the timeline shows, per program, the "
                "calls, warnings and errors in each time slice (hover for the counts).</p>\n";
        html += "<p class=\"note key\"><span class=\"density calls\" style=\"background:#9aa6b8\">"
                "</span>calls<span style=\"background:#f0a020\"></span>warnings"
                "<span style=\"background:#d62f2f\"></span>errors</p>\n";
        html += DensitySvg(timeline);
    } else {
        html += "<p class=\"note key\">One bar per socket, from the call that opened it to its "
                "closesocket (dashed: still open at the end of the log), under the trace that "
                "opened it; white ticks are its calls, the darker the bar the more bytes it moved."
                "<span style=\"background:#2f6fd6\"></span>TCP"
                "<span style=\"background:#1b9e8a\"></span>UDP"
                "<span style=\"background:#f0a020\"></span>warning"
                "<span style=\"background:#d62f2f\"></span>error (hover for its name)</p>\n";
        if (!timeline.HasWallTimes())
            html += "<p class=\"note\">No started line gives the wall clock: times count from "
                    "each trace's first line.</p>\n";
        html += BarsSvg(timeline, linked);
    }

    html += TablesHtml(r, linked);
    html += ErrorsHtml(*input.errors, input.errorCount);

    html += "<h2>Conversations</h2>\n";
    // Points to tracelog follow for the conversations left out.
    if (input.conversationsLeftOut)
        html += "<p class=\"note\">The first " + Number(input.conversations->size()) +
                " sockets that moved bytes; " + Number(input.conversationsLeftOut) +
                " more with tracelog follow.</p>\n";
    if (input.conversations->empty())
        html += "<p class=\"note\">No socket moved bytes that the log dumped.</p>\n";
    for (const ConversationText &c : *input.conversations) {
        // Each section's id is the anchor that the bars, socket rows and error rows link to, and a
        // cut conversation ends with a marker line.
        html += "<section class=\"conversation\" id=\"conv-" + Number(c.id) + "\">\n<h3>" +
                Html(c.title) + "</h3>\n<pre>" + Html(c.text) +
                (c.cut ? "[... cut here; tracelog follow shows it all]\n" : "") + "</pre>\n<p class=\"note\">" +
                Html(c.totals) + "</p>\n</section>\n";
    }
    html += "<p class=\"note\">Made by tracelog report.</p>\n</body>\n</html>\n";
    return html;
}

}  // namespace tracelog
