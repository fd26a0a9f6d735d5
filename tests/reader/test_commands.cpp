// The tracelog program run as a user runs it: real demo logs (a thread
// trace, a process trace of three threads, two programs writing one file),
// exit statuses and messages, standard input, and hostile logs that must
// give an answer and never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "demo_log_checks.h"
#include "hostile_logs.h"
#include "program_runs.h"
#include "reader_fixtures.h"

namespace {

using namespace tracelog::fixtures;
using namespace tracelog::test;
namespace demo_checks = tracelog::demo_checks;


// ---------------------------------------------------------------------------
// Real demo logs, kept from runs of the demo

demo_checks::Outcome RunTracelog(const std::vector<std::string> &arguments)
{
    // Takes the arguments alone, with standard input left empty, so the demo checks can run
    // tracelog through it.
    return Tracelog(arguments);
}

TEST(DemoLogs, CheckFindsNothingWrong)
{
    // Each of the three demo logs must come out clean.
    for (const std::string &log : {THREAD_LOG, PROCESS_LOG, TWO_PROGRAMS_LOG})
        demo_checks::CheckIsClean(RunTracelog, log);
}

TEST(DemoLogs, ThreadTrace)
{
    demo_checks::CheckThreadTrace(RunTracelog, THREAD_LOG);
}

TEST(DemoLogs, ProcessTraceOfThreeThreads)
{
    demo_checks::CheckProcessTrace(RunTracelog, PROCESS_LOG, 3);
}

TEST(DemoLogs, TwoProgramsInOneFile)
{
    // 2 programs x 2 threads x 2 rounds
    demo_checks::CheckTwoPrograms(RunTracelog, TWO_PROGRAMS_LOG, 8);
}

// ---------------------------------------------------------------------------
// The command line

TEST(CommandLine, StatusesAndMessages)
{
    // The expected statuses are 2 for misuse, a missing log or a bad option, and 0 for help. A run
    // that answers but finds what was asked for absent gives 1.
    EXPECT_EQ(Tracelog({}).status, 2);
    EXPECT_EQ(Tracelog({"--help"}).status, 0);
    Outcome unknown = Tracelog({"show", THREAD_LOG});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown command \"show\""), std::string::npos);
    // Every command has its own help that names it. Each refuses to run with no log, with a log
    // that does not exist (named in the message), or with an unknown option.
    for (const char *command : {"check", "summary", "errors", "follow"}) {
        Outcome help = Tracelog({command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_NE(help.out.find("tracelog " + std::string(command)), std::string::npos);
        EXPECT_EQ(Tracelog({command}).status, 2) << command;  // no log
        Outcome missing = Tracelog({command, "/nonexistent/trace.log"});
        EXPECT_EQ(missing.status, 2) << command;
        EXPECT_NE(missing.err.find("/nonexistent/trace.log"), std::string::npos) << missing.err;
        EXPECT_EQ(Tracelog({command, "--no-such-option", THREAD_LOG}).status, 2);
    }
    // The socket values x1 and 140#0 are refused, as are an unknown format and raw output without
    // --direction.
    EXPECT_EQ(Tracelog({"follow", "--socket", "x1", THREAD_LOG}).status, 2);
    EXPECT_EQ(Tracelog({"follow", "--socket", "140#0", THREAD_LOG}).status, 2);
    EXPECT_EQ(Tracelog({"follow", "--socket", "140", "--format", "xml", THREAD_LOG}).status, 2);
    EXPECT_EQ(Tracelog({"follow", "--socket", "140", "--format", "raw", THREAD_LOG}).status, 2);
    // A socket the log never names still gets an answer, status 1, with a message.
    Outcome absent = Tracelog({"follow", "--socket", "99999", THREAD_LOG});
    EXPECT_EQ(absent.status, 1);
    EXPECT_NE(absent.err.find("no socket 99999"), std::string::npos);
}

TEST(CommandLine, StandardInputReadsTheSame)
{
    for (const char *command : {"summary", "check"}) {
        Outcome file = Tracelog({command, THREAD_LOG});
        // "-" reads the log from standard input, here the same file redirected. Only summary's
        // output is compared; check is compared by status alone.
        Outcome input = Tracelog({command, "-"}, THREAD_LOG);
        EXPECT_EQ(input.status, file.status);
        if (std::string(command) == "summary") {
            EXPECT_EQ(input.out, file.out);
        }
    }
}

TEST(CommandLine, SeveralLogsAreOneWalk)
{
    // A log split in two files reads as the whole.
    std::string log = ReadFile(THREAD_LOG);
    // The cut falls after the first line end past the middle, with the CR LF kept in the first
    // file, so no line is split between the files.
    size_t cut = log.find("\r\n", log.size() / 2) + 2;
    Scratch scratch;
    WriteFile(scratch.Path("a.log"), log.substr(0, cut));
    WriteFile(scratch.Path("b.log"), log.substr(cut));
    Outcome whole = Tracelog({"summary", THREAD_LOG});
    Outcome parts = Tracelog({"summary", scratch.Path("a.log"), scratch.Path("b.log")});
    // The same counts; only the gaps name their lines by file and number.
    auto tables = [](const std::string &text) { return text.substr(0, text.find("Longest gaps")); };
    EXPECT_EQ(tables(parts.out), tables(whole.out));
    // Lines from the second file are named by that file.
    EXPECT_NE(parts.out.find("b.log:"), std::string::npos) << parts.out;
    EXPECT_EQ(Tracelog({"check", scratch.Path("a.log"), scratch.Path("b.log")}).status, 0);
}

// ---------------------------------------------------------------------------
// Hostile logs: an answer, never a crash, and JSON that stays JSON

TEST(HostileLogs, EveryCommandAnswers)
{
    Scratch scratch;
    // Each hostile log runs under every command, with and without options and JSON.
    const std::vector<std::vector<std::string>> commands = {
        {"check"},
        {"check", "--json", "--max", "5"},
        {"summary"},
        {"summary", "--json", "--sockets", "0", "--traces", "0"},
        {"errors", "--context", "3"},
        {"errors", "--json"},
        {"follow"},
        {"follow", "--socket", "7"},
        {"follow", "--socket", "7#2", "--format", "hex"},
        {"follow", "--socket", "7", "--format", "raw", "--direction", "sent"},
    };
    for (const Hostile &log : HostileLogs(THREAD_LOG)) {
        std::string path = scratch.Path("hostile.log");
        WriteFile(path, log.bytes);
        // The arguments are taken by value, so adding the path leaves the table unchanged for the
        // next log.
        for (auto arguments : commands) {
            bool json = std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
            arguments.push_back(path);
            Outcome run = Tracelog(arguments);
            // Once the path is added, every command has a second argument.
            std::string what = log.name + ": " + arguments[0] + " " + arguments[1];
            // Only status 0 or 1 passes. Usage errors give 2, a signal gives 128 and up, and
            // sanitizer reports give 86 or 87.
            EXPECT_LE(run.status, 1) << what << "\n" << run.err.substr(0, 2000);
            EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << what;
            if (json) {
                // JSON output must parse, whatever the log holds.
                EXPECT_NO_THROW(nlohmann::json::parse(run.out)) << what;
            }
        }
    }
}

TEST(HostileLogs, CheckNamesWhatIsWrong)
{
    Scratch scratch;
    for (const Hostile &log : HostileLogs(THREAD_LOG)) {
        std::string path = scratch.Path("hostile.log");
        WriteFile(path, log.bytes);
        Outcome run = Tracelog({"check", path});
        // check passes only the logs flagged as well formed.
        EXPECT_EQ(run.status, log.wellFormed ? 0 : 1) << log.name << "\n" << run.out;
    }
    std::string path = scratch.Path("cut.log");
    // Entry 1 is the log cut inside a text line.
    WriteFile(path, HostileLogs(THREAD_LOG)[1].bytes);
    Outcome cut = Tracelog({"check", path});
    EXPECT_NE(cut.out.find("the file ends inside this line"), std::string::npos) << cut.out;
}

TEST(HostileLogs, HugeDumpInPiecesFollowsExactly)
{
    // 3 MiB sent in one call, its dump in pieces of 6,000 lines with other
    // writers' lines between them, as the writer does for large dumps.
    std::string bytes;
    // A fixed seed keeps the 3 MiB the same on each run.
    uint32_t seed = 7;
    for (int i = 0; i < (3 << 20); i++) {
        seed = seed * 1103515245 + 12345;
        bytes += (char)(seed >> 24);
    }
    std::string log = Text("BIG APP", 0x77, "INF", "socket(2, 1, 6) returned 300") +
                      Text("BIG APP", 0x77, "INF",
                           "send(300, 0x1, " + std::to_string(bytes.size()) + ", 0) returned " +
                               std::to_string(bytes.size()));
    // Each piece is 96,000 bytes. The 3,145,728 bytes make 33 pieces, with 32 gaps filled by other
    // writers.
    const size_t piece = 6000 * 16;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        // Each gap holds another program's recv on the same socket number with its own dump, and a
        // plain text line under a third key.
        if (at)
            log += Data("OTHER", 0x88, "recv", 300, "interleaved") +
                   Text("BIG APP", 0x99, "INF", "x");
        // Each piece's dump starts at its place in the block, so offsets continue across the gaps.
        log += DumpLines("BIG APP", bytes.substr(at, piece), at);
    }
    Scratch scratch;
    std::string path = scratch.Path("big.log");
    WriteFile(path, log);
    Outcome check = Tracelog({"check", path});
    EXPECT_EQ(check.status, 0) << check.out.substr(0, 2000);
    // Filtering by key 77 keeps only BIG APP's sent bytes, although OTHER uses socket 300 too.
    Outcome raw = Tracelog({"follow", "--socket", "300", "--key", "77", "--format", "raw",
                        "--direction", "sent", path});
    EXPECT_EQ(raw.status, 0) << raw.err;
    // EXPECT_TRUE keeps a failure from printing megabytes; only the size is shown.
    EXPECT_TRUE(raw.out == bytes) << raw.out.size() << " bytes";
    Outcome other = Tracelog({"follow", "--socket", "300", "--key", "88", "--format", "raw",
                          "--direction", "received", path});
    // OTHER's 32 recv dumps, one per gap, come back in order under key 88.
    std::string expected;
    for (size_t at = piece; at < bytes.size(); at += piece)
        expected += "interleaved";
    EXPECT_EQ(other.out, expected);
}

}  // namespace
