// What tracelog report and tracelog pcap make, read by the real tools: a
// headless Chromium renders the page (a screenshot, the DOM it built, its
// console), tshark reads the capture (its warnings, the bytes of each TCP
// stream, the conversations). Demo logs, a log with too many sockets to
// draw, and hostile logs.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hostile_logs.h"
#include "program_runs.h"
#include "reader_fixtures.h"

namespace {

using namespace tracelog::test;
using namespace tracelog::fixtures;
namespace demo_checks = tracelog::demo_checks;


// ---------------------------------------------------------------------------
// Chromium

struct Rendered {
    std::string dom;
    std::string console;  // console messages the page logged
    // True when Chromium exited with status 0.
    bool ok;
};

// Each Scratch gives Chromium a fresh profile directory. Logging to stderr is what makes page
// console messages appear in the run's err.
std::vector<std::string> ChromiumOptions(const Scratch &scratch)
{
    return {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + scratch.Path("profile"), "--enable-logging=stderr", "--v=0"};
}

// The page's DOM after loading, and what it wrote to its console.
Rendered Render(const std::string &page)
{
    Scratch scratch;
    std::vector<std::string> options = ChromiumOptions(scratch);
    options.push_back("--dump-dom");
    options.push_back("file://" + page);
    Outcome run = RunProgram("chromium", options);
    // The DOM is what --dump-dom printed to stdout.
    Rendered rendered{run.out, "", run.status == 0};
    // Only stderr lines containing ":CONSOLE(" are kept. Other Chromium log lines in stderr are
    // not console messages.
    std::regex console(".*:CONSOLE\\(.*");
    for (size_t at = 0; at < run.err.size();) {
        size_t end = run.err.find('\n', at);
        // On the last line without a newline, end is npos, and substr with npos takes the rest.
        std::string line = run.err.substr(at, end == std::string::npos ? end : end - at);
        if (std::regex_match(line, console))
            rendered.console += line + "\n";
        at = end == std::string::npos ? run.err.size() : end + 1;
    }
    return rendered;
}

bool Screenshot(const std::string &page, const std::string &png)
{
    Scratch scratch;
    std::vector<std::string> options = ChromiumOptions(scratch);
    options.push_back("--window-size=1300,1100");
    options.push_back("--screenshot=" + png);
    options.push_back("file://" + page);
    // A screenshot file of 10000 bytes or fewer counts as failure even when Chromium exits with 0.
    return RunProgram("chromium", options).status == 0 && ReadFile(png).size() > 10000;
}

size_t Count(const std::string &text, const std::string &part)
{
    size_t count = 0;
    // The search restarts one past each match, so overlapping matches count: Count("aaa", "aa") is
    // 2.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

nlohmann::json Summary(const std::string &log)
{
    // tracelog summary's JSON output for the log, the reference the rendered page and capture are
    // checked against.
    return nlohmann::json::parse(Tracelog({"summary", "--json", "--sockets", "0", log}).out);
}

// The report of a demo log, rendered: every socket a bar, every warning and
// error a mark that names its code, the tables, no console messages.
void CheckDemoReport(const std::string &log, const std::string &screenshot = "")
{
    Scratch scratch;
    std::string page = scratch.Path("report.html");
    Outcome made = Tracelog({"report", log, "-o", page});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string html = ReadFile(page);
    // The report must have no script element at all.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("http://"), html.find("http://www.w3.org/2000/svg"));  // nothing fetched

    Rendered rendered = Render(page);
    ASSERT_TRUE(rendered.ok);
    EXPECT_EQ(rendered.console, "");
    nlohmann::json summary = Summary(log);
    size_t bars = Count(rendered.dom, "class=\"bar ");
    // One bar per socket in the summary, and each bar carries that socket's name in data-socket.
    EXPECT_EQ(bars, summary["sockets"].size());
    for (const auto &socket : summary["sockets"])
        EXPECT_NE(rendered.dom.find("data-socket=\"" + socket["socket"].get<std::string>() + "\""),
                  std::string::npos)
            << socket.dump();
    size_t traces = Count(rendered.dom, "class=\"group\"");
    EXPECT_GE(traces, 1u);
    // At least one trace group is drawn, and never more groups than the summary has traces.
    EXPECT_LE(traces, summary["traces"].size());
    // The summary's recv warnings must each become a WSAEWOULDBLOCK mark, and its connect errors a
    // WSAECONNREFUSED mark.
    int warnings = summary["calls"]["recv"]["warnings"];
    int errors = summary["calls"]["connect"]["errors"];
    EXPECT_EQ(Count(rendered.dom, "class=\"mark wrn\" data-code=\"10035\""), (size_t)warnings);
    EXPECT_EQ(Count(rendered.dom, "class=\"mark err\" data-code=\"10061\""), (size_t)errors);
    EXPECT_NE(rendered.dom.find("<title>WSAECONNREFUSED (10061): Connection refused"),
              std::string::npos);
    EXPECT_NE(rendered.dom.find("<title>WSAEWOULDBLOCK (10035): "), std::string::npos);
    for (const char *table : {"traces", "calls", "sockets", "gaps", "totals", "errors"})
        EXPECT_NE(rendered.dom.find("<table id=\"" + std::string(table) + "\">"), std::string::npos)
            << table;
    // Each socket that moved bytes has its conversation, linked from its bar.
    EXPECT_NE(rendered.dom.find("&gt; HELLO trace_demo\\r\\n"), std::string::npos);
    EXPECT_NE(rendered.dom.find("&lt; +OK welcome trace_demo\\r\\n"), std::string::npos);
    // Each drawn conversation needs at least one link to it.
    EXPECT_GE(Count(rendered.dom, "<a href=\"#conv-"), Count(rendered.dom, "class=\"conversation\""));
    if (!screenshot.empty()) {
        EXPECT_TRUE(Screenshot(page, screenshot));
    }
}

TEST(Report, DemoThreadTrace)
{
    // The picture the README shows is this one, of the log by its name.
    ASSERT_EQ(chdir(DATA.c_str()), 0);
    CheckDemoReport("demo_thread.log", TRACELOG_TEST_OUTPUT "/report.png");
}

TEST(Report, ProcessTraceAndTwoPrograms)
{
    CheckDemoReport(PROCESS_LOG);
    CheckDemoReport(TWO_PROGRAMS_LOG);
}

TEST(Report, TooManySocketsToDraw)
{
    std::string log = Start("BUSY", 0x42);
    // 3200 socket calls over only 50 numbers, 100, 104, up to 296, each reopened many times. Every
    // hundredth iteration adds a failed connect with code 10060, 32 in all.
    for (int i = 0; i < 3200; i++) {
        int socket = 100 + 4 * (i % 50);
        log += Text("BUSY", 0x42, "INF", "socket(2, 1, 6) returned " + std::to_string(socket));
        log += Data("BUSY", 0x42, "send", socket, "x", i % 7);
        if (i % 100 == 0)
            log += Text("BUSY", 0x42, "ERR", "connect(" + std::to_string(socket) +
                                                 ", 0x1 [10.0.0.1]:80, 16) returned -1",
                        10060);
        log += Text("BUSY", 0x42, "INF", "closesocket(" + std::to_string(socket) + ") returned 0");
    }
    Scratch scratch;
    WriteFile(scratch.Path("busy.log"), log);
    ASSERT_EQ(Tracelog({"report", scratch.Path("busy.log"), "-o", scratch.Path("busy.html")}).status,
              0);
    std::string html = ReadFile(scratch.Path("busy.html"));
    // 2u << 20 is 2 MiB: the aggregated page must stay under that despite 3200 conversations.
    EXPECT_LT(html.size(), 2u << 20);
    Rendered rendered = Render(scratch.Path("busy.html"));
    ASSERT_TRUE(rendered.ok);
    EXPECT_EQ(rendered.console, "");
    // Too many sockets makes the report show the aggregated view with density strips and no
    // per-socket bars.
    EXPECT_NE(rendered.dom.find("id=\"aggregated\""), std::string::npos);
    EXPECT_NE(rendered.dom.find("3200 sockets are too many"), std::string::npos);
    EXPECT_EQ(Count(rendered.dom, "class=\"bar "), 0u);
    EXPECT_GT(Count(rendered.dom, "class=\"density calls\""), 10u);
    EXPECT_GT(Count(rendered.dom, "class=\"density err\""), 0u);
}

// ---------------------------------------------------------------------------
// tshark

Outcome Tshark(const std::vector<std::string> &arguments)
{
    return RunProgram("tshark", arguments);
}

// tshark's stderr without its note about running as root.
std::string TsharkComplaints(const Outcome &run)
{
    std::string complaints;
    for (size_t at = 0; at < run.err.size();) {
        size_t end = run.err.find('\n', at);
        std::string line = run.err.substr(at, end == std::string::npos ? end : end - at);
        // Empty lines and tshark's note about running as root are not complaints. Any other stderr
        // line is.
        if (!line.empty() && line.find("Running as user \"root\"") == std::string::npos)
            complaints += line + "\n";
        at = end == std::string::npos ? run.err.size() : end + 1;
    }
    return complaints;
}

std::string Hex(const std::string &hex)
{
    std::string bytes;
    // Each pair of hex digits becomes one byte, so "48690a" gives "Hi\n".
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    return bytes;
}

// The bytes of one TCP stream, from each side: follow,tcp,raw prints the
// second node's chunks indented by a tab.
std::pair<std::string, std::string> StreamBytes(const std::string &capture, int stream)
{
    // follow,tcp,raw prints a header, then "Node 1:" and then the data lines, with "=" lines as
    // separators.
    Outcome run = Tshark({"-r", capture, "-qz", "follow,tcp,raw," + std::to_string(stream)});
    std::pair<std::string, std::string> bytes;
    bool data = false;
    for (size_t at = 0; at < run.out.size();) {
        size_t end = run.out.find('\n', at);
        std::string line = run.out.substr(at, end - at);
        at = end == std::string::npos ? run.out.size() : end + 1;
        // Everything up to and including the "Node 1:" line is header, not data.
        if (line.compare(0, 7, "Node 1:") == 0) {
            data = true;
            continue;
        }
        if (!data || line.empty() || line[0] == '=')
            continue;
        // The first side's chunks are unindented and the second side's are tab-indented; each
        // chunk is appended in the order printed.
        if (line[0] == '\t')
            bytes.second += Hex(line.substr(1));
        else
            bytes.first += Hex(line);
    }
    return bytes;
}

// The capture of a demo log: read without complaint, and every blocking
// connection's stream carries the protocol's bytes both ways.
void CheckDemoCapture(const std::string &log, int connections)
{
    Scratch scratch;
    std::string capture = scratch.Path("demo.pcapng");
    // The capture is built from the log, then read by tshark with no stderr complaints and no
    // malformed or error entries in its expert info.
    Outcome made = Tracelog({"pcap", log, "-o", capture});
    ASSERT_EQ(made.status, 0) << made.err;

    Outcome read = Tshark({"-r", capture});
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(TsharkComplaints(read), "");
    Outcome expert = Tshark({"-r", capture, "-qz", "expert,warn"});
    EXPECT_EQ(expert.out.find("Malformed"), std::string::npos) << expert.out;
    EXPECT_EQ(expert.out.find("Errors ("), std::string::npos) << expert.out;

    Outcome conversations = Tshark({"-r", capture, "-qz", "conv,tcp"});
    nlohmann::json summary = Summary(log);
    size_t tcp = 0;
    for (const auto &socket : summary["sockets"]) {
        // The sockets expected to become TCP streams: TCP, opened within the log, with at least
        // one call, not listening, and either having sent bytes or having a connected address.
        if (socket["transport"] == "tcp" && !socket["opened_by"].get<std::string>().empty() &&
            socket["calls"].get<int>() > 0 && socket["listening"] == false &&
            (socket["bytes_sent"].get<int>() > 0 || socket["connected_to"] != ""))
            tcp++;
    }
    // conv,tcp prints one "<->" line per TCP conversation.
    EXPECT_EQ(Count(conversations.out, "<->"), tcp) << conversations.out;

    int found = 0;
    // Streams are numbered from 0, so 0 to tcp - 1 covers them all.
    for (size_t stream = 0; stream < tcp; stream++) {
        auto bytes = StreamBytes(capture, (int)stream);
        // A stream matches the demo if one side sent the client's bytes and the other the
        // server's, in either direction.
        bool client = bytes.first == demo_checks::CLIENT_SENDS && bytes.second == demo_checks::SERVER_SENDS;
        bool server = bytes.first == demo_checks::SERVER_SENDS && bytes.second == demo_checks::CLIENT_SENDS;
        found += client || server;
    }
    // Both ends of each blocking connection were traced: two streams each.
    EXPECT_EQ(found, 2 * connections);
    // Stream 0 read as text must show the demo greeting and its answer.
    Outcome ascii = Tshark({"-r", capture, "-qz", "follow,tcp,ascii,0"});
    EXPECT_NE(ascii.out.find("HELLO trace_demo"), std::string::npos) << ascii.out;
    EXPECT_NE(ascii.out.find("+OK welcome trace_demo"), std::string::npos);
}

TEST(Capture, DemoThreadTrace)
{
    CheckDemoCapture(THREAD_LOG, 1);
}

TEST(Capture, ProcessTraceAndTwoPrograms)
{
    CheckDemoCapture(PROCESS_LOG, 3);
    CheckDemoCapture(TWO_PROGRAMS_LOG, 8);
}

TEST(Capture, RefusedConnectIsASynAnsweredByReset)
{
    Scratch scratch;
    std::string capture = scratch.Path("demo.pcapng");
    ASSERT_EQ(Tracelog({"pcap", THREAD_LOG, "-o", capture}).status, 0);
    // Fields are printed tab-separated with the destination port first. A match of "\t<port>\n"
    // means the reset came from that port.
    Outcome resets = Tshark({"-r", capture, "-Y", "tcp.flags.reset == 1", "-T", "fields", "-e",
                             "tcp.dstport", "-e", "tcp.srcport"});
    std::string log = ReadFile(THREAD_LOG);
    std::smatch refused;
    ASSERT_TRUE(std::regex_search(log, refused,
                                  std::regex("ERR: connect\\(\\d+, 0x[0-9a-f]+ \\[127\\.0\\.0\\.1\\]:(\\d+)")));
    EXPECT_NE(resets.out.find("\t" + refused[1].str() + "\n"), std::string::npos) << resets.out;
}

// ---------------------------------------------------------------------------
// Hostile logs

TEST(HostileLogs, ValidPageAndCapture)
{
    Scratch scratch;
    for (const Hostile &log : HostileLogs(THREAD_LOG)) {
        // Every hostile log is written to the same paths in turn, each overwriting the last.
        std::string path = scratch.Path("hostile.log");
        WriteFile(path, log.bytes);
        std::string page = scratch.Path("hostile.html"), capture = scratch.Path("hostile.pcapng");
        Outcome report = Tracelog({"report", path, "-o", page});
        // Only the first 2000 characters of stderr are shown, so a noisy failure stays readable.
        EXPECT_EQ(report.status, 0) << log.name << "\n" << report.err.substr(0, 2000);
        std::string html = ReadFile(page);
        // The page must at least start as HTML and reach its closing tag, whatever the log held.
        EXPECT_EQ(html.compare(0, 15, "<!DOCTYPE html>"), 0) << log.name;
        EXPECT_NE(html.find("</html>"), std::string::npos) << log.name;
        Outcome pcap = Tracelog({"pcap", path, "-o", capture});
        EXPECT_EQ(pcap.status, 0) << log.name << "\n" << pcap.err.substr(0, 2000);
        Outcome read = Tshark({"-r", capture});
        EXPECT_EQ(read.status, 0) << log.name;
        EXPECT_EQ(TsharkComplaints(read), "") << log.name;
    }
    // The browser takes the worst of them.
    std::string path = scratch.Path("noise.log");
    // Index 5 of the hostile list is the one rendered in the browser; its page must render with no
    // console messages.
    WriteFile(path, HostileLogs(THREAD_LOG)[5].bytes);
    ASSERT_EQ(Tracelog({"report", path, "-o", scratch.Path("noise.html")}).status, 0);
    Rendered rendered = Render(scratch.Path("noise.html"));
    EXPECT_TRUE(rendered.ok);
    EXPECT_EQ(rendered.console, "");
    EXPECT_NE(rendered.dom.find("<table id=\"totals\">"), std::string::npos);
}

TEST(HostileLogs, HugeDumpsBecomeSegmentsInOrder)
{
    std::string bytes;
    // 200000 bytes of repeating a to z, so any reordering or loss of a piece changes the stream.
    for (int i = 0; i < 200000; i++)
        bytes += (char)('a' + i % 26);
    std::string log = Text("APP", 1, "INF", "socket(2, 1, 6) returned 5") +
                      Text("APP", 1, "INF", "connect(5, 0x1 [10.1.2.3]:8080, 16) returned 0") +
                      Text("APP", 1, "INF", "send(5, 0x1, 200000, 0) returned 200000");
    // Five pieces: four of 48000 bytes and a last of 8000. Another program's line comes between
    // pieces.
    for (size_t at = 0; at < bytes.size(); at += 48000) {
        if (at)
            log += Text("OTHER", 2, "INF", "between pieces");
        // The last argument is the offset of the piece within the dump.
        log += DumpLines("APP", bytes.substr(at, 48000), at);
    }
    log += Data("APP", 1, "recv", 5, "thanks") + Text("APP", 1, "INF", "closesocket(5) returned 0");
    Scratch scratch;
    WriteFile(scratch.Path("big.log"), log);
    std::string capture = scratch.Path("big.pcapng");
    ASSERT_EQ(Tracelog({"pcap", scratch.Path("big.log"), "-o", capture}).status, 0);
    auto stream = StreamBytes(capture, 0);
    // EXPECT_TRUE prints only the size on failure, not the 200000-byte strings.
    EXPECT_TRUE(stream.first == bytes) << stream.first.size();
    EXPECT_EQ(stream.second, "thanks");
    Outcome endpoints = Tshark({"-r", capture, "-qz", "conv,tcp"});
    // The connect address must become the server end of the stream.
    EXPECT_NE(endpoints.out.find("10.1.2.3:8080"), std::string::npos) << endpoints.out;
}

}  // namespace
