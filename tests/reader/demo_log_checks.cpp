/*
 * Runs tracelog through a Runner on a log the demo wrote and checks its JSON and text output
 * against what that run must have produced. Summary fetches the JSON summary that every check
 * starts from. SocketsMoving picks socket rows by their byte counts, and Follow replays one row's
 * sent or received stream raw, so CheckConversations ties each count to exact content.
 * CheckThreadTrace also checks the text summary, the errors report and the follow formats of a
 * single-round log.
 */
#include "demo_log_checks.h"

#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

namespace tracelog {
namespace demo_checks {

// The client's text is 18 + 19 + 6 = 43 bytes and the server's 24 + 18 + 9 = 51. A client row
// therefore shows 43 sent and 51 received and a server row the reverse, so the two kinds never
// match each other's query.
const std::string CLIENT_SENDS = "HELLO trace_demo\r\nECHO Kestrelnode9\r\nQUIT\r\n";
const std::string SERVER_SENDS = "+OK welcome trace_demo\r\n+OK Kestrelnode9\r\n+OK bye\r\n";

namespace {

nlohmann::json Json(const Outcome &run)
{
    // nlohmann's parse throws on output that is not JSON, so a broken run fails the test with an
    // exception rather than an assertion.
    return nlohmann::json::parse(run.out);
}

nlohmann::json Summary(const Runner &tracelog, const std::string &log)
{
    Outcome run = tracelog({"summary", "--json", "--sockets", "0", log});
    // EXPECT rather than ASSERT, so a failed run is reported and its output is still parsed.
    EXPECT_EQ(run.status, 0) << run.err;
    return Json(run);
}

// The socket rows of the summary whose conversation moved these bytes.
std::vector<nlohmann::json> SocketsMoving(const nlohmann::json &summary, uint64_t sent,
                                          uint64_t received)
{
    std::vector<nlohmann::json> found;
    for (const auto &socket : summary["sockets"]) {
        // Both counts must be equal; a row with the two numbers swapped belongs to the other end
        // of the connection.
        if (socket["bytes_sent"] == sent && socket["bytes_received"] == received)
            found.push_back(socket);
    }
    return found;
}

std::string Follow(const Runner &tracelog, const std::string &log, const nlohmann::json &socket,
                   const char *direction)
{
    // Passes the row's key with its socket, and asks for raw output so the result compares byte
    // for byte with CLIENT_SENDS or SERVER_SENDS.
    Outcome run = tracelog({"follow", "--socket", socket["socket"].get<std::string>(), "--key",
                            socket["key"].get<std::string>(), "--format", "raw", "--direction",
                            direction, log});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// Each blocking connection's two ends moved exactly the protocol's bytes.
void CheckConversations(const Runner &tracelog, const std::string &log,
                        const nlohmann::json &summary, size_t count)
{
    auto clients = SocketsMoving(summary, CLIENT_SENDS.size(), SERVER_SENDS.size());
    auto servers = SocketsMoving(summary, SERVER_SENDS.size(), CLIENT_SENDS.size());
    // ASSERT so the loops below never run over a wrong set of rows.
    ASSERT_EQ(clients.size(), count);
    ASSERT_EQ(servers.size(), count);
    for (const auto &client : clients) {
        EXPECT_EQ(Follow(tracelog, log, client, "sent"), CLIENT_SENDS) << client.dump();
        EXPECT_EQ(Follow(tracelog, log, client, "received"), SERVER_SENDS) << client.dump();
    }
    for (const auto &server : servers) {
        EXPECT_EQ(Follow(tracelog, log, server, "sent"), SERVER_SENDS) << server.dump();
        EXPECT_EQ(Follow(tracelog, log, server, "received"), CLIENT_SENDS) << server.dump();
    }
}

}  // namespace

void CheckIsClean(const Runner &tracelog, const std::string &log)
{
    Outcome run = tracelog({"check", log});
    EXPECT_EQ(run.status, 0) << log << "\n" << run.out << run.err;
    // The report must state zero problems after its line count, not merely exit with 0.
    EXPECT_NE(run.out.find(" lines, 0 problems\n"), std::string::npos) << run.out;
}

void CheckThreadTrace(const Runner &tracelog, const std::string &log)
{
    nlohmann::json summary = Summary(tracelog, log);
    // Exactly 24 distinct calls appear, and the loop requires each to have been made at least
    // once.
    ASSERT_EQ(summary["calls"].size(), 24u);
    for (auto &call : summary["calls"].items())
        EXPECT_GT(call.value()["count"].get<int>(), 0) << call.key();
    // One round: the read that would block, the refused connection.
    EXPECT_EQ(summary["calls"]["recv"]["warnings"], 1);
    EXPECT_EQ(summary["calls"]["recv"]["codes"]["10035"]["name"], "WSAEWOULDBLOCK");
    EXPECT_EQ(summary["calls"]["connect"]["errors"], 1);
    EXPECT_EQ(summary["calls"]["connect"]["codes"]["10061"]["name"], "WSAECONNREFUSED");
    // Two failed calls: the one recv warning and the one connect error above.
    EXPECT_EQ(summary["totals"]["failed_calls"], 2);
    ASSERT_EQ(summary["traces"].size(), 1u);
    EXPECT_EQ(summary["traces"][0]["program"], "TRACE_DEMO");
    EXPECT_EQ(summary["traces"][0]["mode"], "thread");
    EXPECT_EQ(summary["traces"][0]["open_at_end"], false);
    // Every socket the trace saw opened was also closed.
    EXPECT_EQ(summary["totals"]["sockets"], summary["totals"]["sockets_closed"]);
    CheckConversations(tracelog, log, summary, 1);

    Outcome text = tracelog({"summary", log});
    for (const char *part : {"Traces\n", "Calls\n", "Sockets\n", "Longest gaps\n", "Totals\n",
                             "WSAECONNREFUSED x1", "WSAEWOULDBLOCK x1", "accept on ", "(failed)"})
        EXPECT_NE(text.out.find(part), std::string::npos) << part << "\n" << text.out;

    Outcome errors = tracelog({"errors", "--context", "2", log});
    EXPECT_EQ(errors.status, 1);  // found some
    EXPECT_NE(errors.out.find("WRN WSAEWOULDBLOCK (10035): "), std::string::npos) << errors.out;
    EXPECT_NE(errors.out.find("ERR WSAECONNREFUSED (10061): Connection refused"),
              std::string::npos);
    EXPECT_NE(errors.out.find("ioctlsocket("), std::string::npos);  // context before the recv
    EXPECT_NE(errors.out.find("1 warning, 1 error\n"), std::string::npos);
    nlohmann::json json = Json(tracelog({"errors", "--json", "--context", "1", log}));
    // With one line of context only the two failing lines are listed, each carrying a single
    // context line.
    ASSERT_EQ(json["lines"].size(), 2u);
    EXPECT_EQ(json["lines"][0]["name"], "WSAEWOULDBLOCK");
    EXPECT_EQ(json["lines"][0]["context"].size(), 1u);
    EXPECT_EQ(json["lines"][1]["name"], "WSAECONNREFUSED");

    std::string client = SocketsMoving(summary, CLIENT_SENDS.size(), SERVER_SENDS.size())[0]["socket"];
    Outcome follow = tracelog({"follow", "--socket", client, log});
    // In the default format a sent line starts with "> ", a received one with "< ", and CR LF is
    // shown escaped.
    EXPECT_NE(follow.out.find("> HELLO trace_demo\\r\\n\n< +OK welcome trace_demo\\r\\n\n"),
              std::string::npos)
        << follow.out;
    Outcome hex = tracelog({"follow", "--socket", client, "--format", "hex", log});
    // The hex format prints an eight-digit offset, the sixteen bytes, then their characters.
    EXPECT_NE(hex.out.find("> 00000000  48 45 4C 4C 4F 20 74 72 61 63 65 5F 64 65 6D 6F  "
                           "HELLO trace_demo\n"),
              std::string::npos)
        << hex.out;
}

void CheckProcessTrace(const Runner &tracelog, const std::string &log, int threads)
{
    nlohmann::json summary = Summary(tracelog, log);
    ASSERT_EQ(summary["traces"].size(), 1u);
    EXPECT_EQ(summary["traces"][0]["mode"], "process");
    // Each thread runs one round with one refused connect and one would-block read, so both counts
    // equal the thread count.
    EXPECT_EQ(summary["calls"]["connect"]["errors"], threads);
    EXPECT_EQ(summary["calls"]["recv"]["warnings"], threads);
    // The threads' lines interleave; each conversation is whole all the same.
    CheckConversations(tracelog, log, summary, (size_t)threads);
}

void CheckTwoPrograms(const Runner &tracelog, const std::string &log, int conversations)
{
    nlohmann::json summary = Summary(tracelog, log);
    std::set<std::string> programs;
    for (const auto &trace : summary["traces"])
        programs.insert(trace["program"].get<std::string>());
    // Set comparison, so several traces of one program count once, and a missing or extra program
    // fails.
    EXPECT_EQ(programs, (std::set<std::string>{"PEER DEMO", "TRACE_DEMO"}));
    CheckConversations(tracelog, log, summary, (size_t)conversations);
}

}  // namespace demo_checks
}  // namespace tracelog
