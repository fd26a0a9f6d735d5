// The tracelog program run as a user runs it: real demo logs (a thread
// trace, a process trace of three threads, two programs writing one file),
// exit statuses and messages, standard input, and hostile logs that must
// give an answer and never a crash.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "demo_log_checks.h"
#include "reader_fixtures.h"

namespace {

using namespace tracelog::fixtures;
namespace demo_checks = tracelog::demo_checks;

const std::string DATA = TRACELOG_TEST_DATA;
const std::string THREAD_LOG = DATA + "/demo_thread.log";
const std::string PROCESS_LOG = DATA + "/demo_process.log";
const std::string TWO_PROGRAMS_LOG = DATA + "/demo_two_programs.log";

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

class Scratch {
public:
    Scratch()
    {
        char pattern[] = "/tmp/tracelog-tests-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    ~Scratch() { (void)!system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string Path(const std::string &name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

struct Outcome {
    int status;  // exit status, or 128 + signal
    std::string out, err;
};

// Runs tracelog with the arguments (each quoted), standard input from
// `input` when given. Sanitizer reports exit with their own codes, so they
// can't pass for the program's 1.
Outcome Tracelog(const std::vector<std::string> &arguments, const std::string &input = "")
{
    static Scratch scratch;
    std::string command =
        "ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=exitcode=87:print_stacktrace=1 '" TRACELOG_PROGRAM
        "'";
    for (const std::string &argument : arguments)
        command += " '" + argument + "'";
    command += " <'" + (input.empty() ? std::string("/dev/null") : input) + "'";
    command += " >'" + scratch.Path("out") + "' 2>'" + scratch.Path("err") + "'";
    int raw = system(command.c_str());
    Outcome run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    run.out = ReadFile(scratch.Path("out"));
    run.err = ReadFile(scratch.Path("err"));
    return run;
}

// ---------------------------------------------------------------------------
// Real demo logs, kept from runs of the demo

demo_checks::Outcome RunTracelog(const std::vector<std::string> &arguments)
{
    Outcome run = Tracelog(arguments);
    return {run.status, run.out, run.err};
}

TEST(DemoLogs, CheckFindsNothingWrong)
{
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
    EXPECT_EQ(Tracelog({}).status, 2);
    EXPECT_EQ(Tracelog({"--help"}).status, 0);
    Outcome unknown = Tracelog({"show", THREAD_LOG});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("unknown command \"show\""), std::string::npos);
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
    EXPECT_EQ(Tracelog({"follow", "--socket", "x1", THREAD_LOG}).status, 2);
    EXPECT_EQ(Tracelog({"follow", "--socket", "140#0", THREAD_LOG}).status, 2);
    EXPECT_EQ(Tracelog({"follow", "--socket", "140", "--format", "xml", THREAD_LOG}).status, 2);
    EXPECT_EQ(Tracelog({"follow", "--socket", "140", "--format", "raw", THREAD_LOG}).status, 2);
    Outcome absent = Tracelog({"follow", "--socket", "99999", THREAD_LOG});
    EXPECT_EQ(absent.status, 1);
    EXPECT_NE(absent.err.find("no socket 99999"), std::string::npos);
}

TEST(CommandLine, StandardInputReadsTheSame)
{
    for (const char *command : {"summary", "check"}) {
        Outcome file = Tracelog({command, THREAD_LOG});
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
    size_t cut = log.find("\r\n", log.size() / 2) + 2;
    Scratch scratch;
    WriteFile(scratch.Path("a.log"), log.substr(0, cut));
    WriteFile(scratch.Path("b.log"), log.substr(cut));
    Outcome whole = Tracelog({"summary", THREAD_LOG});
    Outcome parts = Tracelog({"summary", scratch.Path("a.log"), scratch.Path("b.log")});
    // The same counts; only the gaps name their lines by file and number.
    auto tables = [](const std::string &text) { return text.substr(0, text.find("Longest gaps")); };
    EXPECT_EQ(tables(parts.out), tables(whole.out));
    EXPECT_NE(parts.out.find("b.log:"), std::string::npos) << parts.out;
    EXPECT_EQ(Tracelog({"check", scratch.Path("a.log"), scratch.Path("b.log")}).status, 0);
}

// ---------------------------------------------------------------------------
// Hostile logs: an answer, never a crash, and JSON that stays JSON

struct Hostile {
    std::string name;
    std::string bytes;
    bool wellFormed = false;  // odd, but every line as the writer lays it out
};

std::vector<Hostile> HostileLogs()
{
    std::string real = ReadFile(THREAD_LOG);
    std::vector<Hostile> logs;
    logs.push_back({"empty", "", true});
    logs.push_back({"cut inside a text line", real.substr(0, real.find("send(") + 10)});
    size_t dump = real.find("  0000  ");
    logs.push_back({"cut inside a dump", real.substr(0, dump + 20)});
    std::string lf = real;
    for (size_t at = lf.find("\r\n"); at != std::string::npos; at = lf.find("\r\n", at))
        lf.erase(at, 1);
    logs.push_back({"line feeds only", lf});
    std::string torn = real;
    for (size_t at = 500; at + 40 < torn.size(); at += 997)
        torn.erase(at, 37);  // pieces of lines gone
    logs.push_back({"torn lines", torn});
    std::string noise;
    uint32_t seed = 12345;
    for (int i = 0; i < 200000; i++) {
        seed = seed * 1103515245 + 12345;
        noise += (char)(seed >> 23);
    }
    logs.push_back({"noise", noise});
    logs.push_back({"one long line", std::string(3 << 20, 'x')});
    std::string high = Text("\xFF\xFE", 1, "INF", "send(1, 0x1, 3, 0) returned 3") +
                       DumpLines("\xFF\xFE", "\x80\xFF\x00") + Text("\xFF\xFE", 1, "ERR", "\xC3(", -7);
    logs.push_back({"bytes that are not UTF-8", high});
    std::string reuse;
    for (int i = 0; i < 200; i++) {
        reuse += Text("APP", 1, "INF", "socket(2, 1, 6) returned 7");
        reuse += Data("APP", 1, "send", 7, "abc" + std::to_string(i));
        if (i % 3 == 0)
            reuse += Text("APP", 1, "INF", "closesocket(7) returned 0");
        reuse += Text("APP", 1, "INF", "closesocket(9) returned 0");  // never opened
    }
    logs.push_back({"reused and unknown sockets", reuse, true});
    std::string dumps = Text("APP", 1, "INF", "send(7, 0x1, 40, 0) returned 40") +
                        DumpLines("APP", std::string(60, 'z')) +  // more than the call moved
                        DumpLines("APP", std::string(20, 'q'), 4096) +  // continues nothing
                        Text("APP", 1, "INF", "recv(7, 0x1, 90, 0) returned 90") +
                        DumpLines("APP", std::string(32, 'r'));  // cut short by the end
    logs.push_back({"dumps that don't fit their calls", dumps});
    return logs;
}

TEST(HostileLogs, EveryCommandAnswers)
{
    Scratch scratch;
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
    for (const Hostile &log : HostileLogs()) {
        std::string path = scratch.Path("hostile.log");
        WriteFile(path, log.bytes);
        for (auto arguments : commands) {
            bool json = std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();
            arguments.push_back(path);
            Outcome run = Tracelog(arguments);
            std::string what = log.name + ": " + arguments[0] + " " + arguments[1];
            EXPECT_LE(run.status, 1) << what << "\n" << run.err.substr(0, 2000);
            EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << what;
            if (json) {
                EXPECT_NO_THROW(nlohmann::json::parse(run.out)) << what;
            }
        }
    }
}

TEST(HostileLogs, CheckNamesWhatIsWrong)
{
    Scratch scratch;
    for (const Hostile &log : HostileLogs()) {
        std::string path = scratch.Path("hostile.log");
        WriteFile(path, log.bytes);
        Outcome run = Tracelog({"check", path});
        EXPECT_EQ(run.status, log.wellFormed ? 0 : 1) << log.name << "\n" << run.out;
    }
    std::string path = scratch.Path("cut.log");
    WriteFile(path, HostileLogs()[1].bytes);
    Outcome cut = Tracelog({"check", path});
    EXPECT_NE(cut.out.find("the file ends inside this line"), std::string::npos) << cut.out;
}

TEST(HostileLogs, HugeDumpInPiecesFollowsExactly)
{
    // 3 MiB sent in one call, its dump in pieces of 6,000 lines with other
    // writers' lines between them, as the writer does for large dumps.
    std::string bytes;
    uint32_t seed = 7;
    for (int i = 0; i < (3 << 20); i++) {
        seed = seed * 1103515245 + 12345;
        bytes += (char)(seed >> 24);
    }
    std::string log = Text("BIG APP", 0x77, "INF", "socket(2, 1, 6) returned 300") +
                      Text("BIG APP", 0x77, "INF",
                           "send(300, 0x1, " + std::to_string(bytes.size()) + ", 0) returned " +
                               std::to_string(bytes.size()));
    const size_t piece = 6000 * 16;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        if (at)
            log += Data("OTHER", 0x88, "recv", 300, "interleaved") +
                   Text("BIG APP", 0x99, "INF", "x");
        log += DumpLines("BIG APP", bytes.substr(at, piece), at);
    }
    Scratch scratch;
    std::string path = scratch.Path("big.log");
    WriteFile(path, log);
    Outcome check = Tracelog({"check", path});
    EXPECT_EQ(check.status, 0) << check.out.substr(0, 2000);
    Outcome raw = Tracelog({"follow", "--socket", "300", "--key", "77", "--format", "raw",
                        "--direction", "sent", path});
    EXPECT_EQ(raw.status, 0) << raw.err;
    EXPECT_TRUE(raw.out == bytes) << raw.out.size() << " bytes";
    Outcome other = Tracelog({"follow", "--socket", "300", "--key", "88", "--format", "raw",
                          "--direction", "received", path});
    std::string expected;
    for (size_t at = piece; at < bytes.size(); at += piece)
        expected += "interleaved";
    EXPECT_EQ(other.out, expected);
}

}  // namespace
