// `tracelog run` for real under Wine: subject programs that know nothing of
// tracing, run alone and under tracelog.exe run. The program must print the
// same and end the same either way, and the log must hold one line per call
// with the results, the error codes and the bytes the program printed.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <sstream>

#include "child_process.h"
#include "hook_settings.h"
#include "log_reader.h"
#include "run_options.h"
#include "run_support.h"

namespace
{

const char IMPORTS[] = "run_subject_imports";
const char LOADED[] = "run_subject_loaded";
const unsigned long EXIT_CODE = 7; // the subjects' code when all went to plan

const char ARCHITECTURE[] = TRACE_RUN_ARCHITECTURE;
const char OTHER_ARCHITECTURE[] = TRACE_RUN_OTHER_ARCHITECTURE;

// tracelog.exe is an x86 program: the x64 build's tests use the x86
// build's, beside it.
std::string TracelogProgram()
{
    for (std::string folder : {SelfFolder(), std::string(TRACELOG_RUN_PEER_BIN)}) {
        std::string path = folder + "\\tracelog.exe";
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            return path;
    }
    return "";
}

std::string SubjectPath(const std::string &folder, const char *subject)
{
    return folder + "\\" + subject + ".exe";
}

std::string ProgramName(const char *subject)
{
    std::string name = subject;
    std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    return name;
}

bool StartsWith(const std::string &text, const std::string &start)
{
    return text.compare(0, start.size(), start) == 0;
}

// The subject alone, then under tracelog run, with the same arguments.
struct TracedRun {
    Outcome alone;
    Outcome traced;
    std::string logPath;
    LogCheck log;
};

TracedRun RunBothWays(const std::string &tracelog, const std::string &subjectPath,
                      const char *subject, const std::string &runOptions,
                      const std::string &subjectArguments, const std::string &scratch)
{
    TracedRun run;
    run.logPath = scratch + "\\run.log";
    std::string arguments = "--exit " + std::to_string(EXIT_CODE) + " " + subjectArguments;
    run.alone = RunProgram(subjectPath, arguments, scratch);
    run.traced = RunProgram(tracelog,
                            "run --log " + Quoted(run.logPath) + " " + runOptions + " -- " +
                                Quoted(subjectPath) + " " + arguments,
                            scratch);
    run.log = CheckLog(run.logPath, ProgramName(subject));
    return run;
}

// Socket names are per thread in the output; a process trace numbers the
// sockets of all threads together. Without them, calls still compare.
std::vector<std::string> WithoutSocketNames(std::vector<Call> calls)
{
    for (Call &call : calls) {
        call.socket.clear();
        if (call.result.compare(0, 1, "s") == 0)
            call.result = "s";
    }
    std::vector<std::string> texts = Describe(calls);
    std::sort(texts.begin(), texts.end());
    return texts;
}

void ExpectSameProgram(const TracedRun &run)
{
    EXPECT_EQ(run.alone.exitCode, EXIT_CODE) << run.alone.out << run.alone.err;
    EXPECT_EQ(run.traced.exitCode, EXIT_CODE) << run.traced.err;
    EXPECT_EQ(run.traced.out, run.alone.out);
    EXPECT_EQ(run.traced.err, run.alone.err);
    EXPECT_EQ(run.alone.out.find("FAILED"), std::string::npos) << run.alone.out;
}

// The program's own view: every call printed, the two planned failures on
// each thread, and the last-error value equal to the socket error code.
void ExpectPlannedCalls(const std::vector<std::vector<Call>> &printed, int threads)
{
    ASSERT_EQ(printed.size(), (size_t)threads);
    for (const std::vector<Call> &calls : printed) {
        std::vector<std::string> failures, names;
        for (const Call &call : calls) {
            EXPECT_EQ(call.last, call.code) << Describe(call);
            if (call.failed)
                failures.push_back(call.name + " " + std::to_string(call.code));
            names.push_back(call.name);
        }
        EXPECT_EQ(failures, (std::vector<std::string>{"recv 10035", "connect 10061"}));
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        EXPECT_EQ(names.size(), 24u);
    }
}

// Each trace holds the calls of one group of printed lines (a thread's, a
// process's), in order; each group is in one trace.
void ExpectEachTraceIsAGroup(const std::map<unsigned long, std::vector<Call>> &logged,
                             const std::vector<std::vector<Call>> &groups)
{
    EXPECT_EQ(logged.size(), groups.size());
    std::vector<std::vector<std::string>> expected;
    for (const std::vector<Call> &calls : groups)
        expected.push_back(Describe(calls));
    for (const auto &trace : logged) {
        std::vector<std::string> described = Describe(trace.second);
        auto match = std::find(expected.begin(), expected.end(), described);
        EXPECT_NE(match, expected.end()) << "trace " << trace.first << " matches no group:\n"
                                         << ::testing::PrintToString(described);
        if (match != expected.end())
            expected.erase(match);
    }
}

// Every printed call has its line in the log, in the thread's order, with
// the same result, code and bytes.
void ExpectLogMatches(const TracedRun &run, bool threadTraces, int threads)
{
    EXPECT_TRUE(run.log.Clean()) << DescribeBadLines(run.log);
    std::vector<std::vector<Call>> printed = PrintedCalls(run.alone.out);
    ExpectPlannedCalls(printed, threads);
    std::map<unsigned long, std::vector<Call>> logged = LoggedCalls(run.log);
    if (threadTraces) {
        ExpectEachTraceIsAGroup(logged, printed);
        return;
    }
    ASSERT_EQ(logged.size(), 1u);
    std::vector<Call> all;
    for (const std::vector<Call> &calls : printed)
        all.insert(all.end(), calls.begin(), calls.end());
    const std::vector<Call> &traced = logged.begin()->second;
    if (threads == 1)
        EXPECT_EQ(Describe(traced), Describe(all));
    else
        EXPECT_EQ(WithoutSocketNames(traced), WithoutSocketNames(all));
}

// The started and stopped lines of each trace.
void ExpectTracesStartedAndStopped(const LogCheck &log, const char *mode, size_t traces)
{
    size_t started = 0, stopped = 0;
    for (const LogTextLine &line : log.textLines) {
        started += StartsWith(line.message, std::string("started ") + mode) ? 1 : 0;
        stopped += StartsWith(line.message, std::string("stopped ") + mode) ? 1 : 0;
    }
    EXPECT_EQ(started, traces);
    EXPECT_EQ(stopped, traces);
}

// A scratch copy of the installed layout: tracelog.exe beside one folder
// per architecture, each with the launcher, the hook and the trace DLL.
enum LAYOUT_GAP { NOTHING_MISSING, NO_ARCHITECTURE_FOLDER, NO_TRACE_DLL };

const wchar_t *const ARCHITECTURE_FILES[] = {TRACE_RUN_LAUNCHER_NAME, TRACE_HOOK_DLL_NAME,
                                             TRACE_LOG_DLL_NAME};

bool CopyArchitectureFolder(const std::string &from, const std::string &to, LAYOUT_GAP gap)
{
    if (gap == NO_ARCHITECTURE_FOLDER)
        return true;
    CreateDirectoryA(to.c_str(), nullptr);
    for (const wchar_t *file : ARCHITECTURE_FILES) {
        if (gap == NO_TRACE_DLL && file == std::wstring(TRACE_LOG_DLL_NAME))
            continue;
        std::string name = "\\" + MessageText(file);
        if (!CopyFileA((from + name).c_str(), (to + name).c_str(), FALSE))
            return false;
    }
    return true;
}

class TracelogRun : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        tracelog_ = TracelogProgram();
        if (tracelog_.empty())
            GTEST_SKIP() << "no tracelog.exe here or at " << TRACELOG_RUN_PEER_BIN;
    }

    // The layout in scratch, with this build's architecture folder (less
    // what gap leaves out); its tracelog.exe.
    std::string Layout(const std::string &scratch, LAYOUT_GAP gap = NOTHING_MISSING)
    {
        std::string layout = scratch + "\\layout";
        CreateDirectoryA(layout.c_str(), nullptr);
        EXPECT_TRUE(CopyFileA(tracelog_.c_str(), (layout + "\\tracelog.exe").c_str(), FALSE));
        EXPECT_TRUE(CopyArchitectureFolder(SelfFolder() + "\\" + ARCHITECTURE,
                                           layout + "\\" + ARCHITECTURE, gap));
        return layout + "\\tracelog.exe";
    }

    std::string tracelog_;
};

struct RunCase {
    const char *title;
    const char *subject;
    const char *runOptions;
    int threads;
};

const RunCase RUN_CASES[] = {
    {"import table, one process trace", IMPORTS, "", 1},
    {"GetProcAddress, one process trace", LOADED, "", 1},
    {"import table, a trace per thread", IMPORTS, "--thread", 3},
    {"GetProcAddress, a trace per thread", LOADED, "--thread", 3},
    {"import table, three threads in one process trace", IMPORTS, "", 3},
};

TEST_F(TracelogRun, TheProgramRunsAsAloneAndTheLogHoldsEveryCall)
{
    for (const RunCase &test : RUN_CASES) {
        SCOPED_TRACE(test.title);
        std::string scratch = MakeScratchDirectory("run_calls");
        bool threadTraces = std::string(test.runOptions) == "--thread";
        TracedRun run = RunBothWays(Layout(scratch), SubjectPath(SelfFolder(), test.subject),
                                    test.subject, test.runOptions,
                                    "--threads " + std::to_string(test.threads), scratch);
        ExpectSameProgram(run);
        ExpectLogMatches(run, threadTraces, test.threads);
        ExpectTracesStartedAndStopped(run.log, threadTraces ? "thread" : "process",
                                      threadTraces ? test.threads : 1);
    }
}

// A program that never touches sockets: ws2_32.dll stays out of it, and
// its log has the trace's own lines only.
TEST_F(TracelogRun, AProgramWithoutSocketsGetsNoSocketLibrary)
{
    std::string scratch = MakeScratchDirectory("run_no_sockets");
    TracedRun run = RunBothWays(Layout(scratch), SubjectPath(SelfFolder(), LOADED), LOADED, "",
                                "--no-sockets", scratch);
    ExpectSameProgram(run);
    EXPECT_EQ(run.alone.out, "ws2_32.dll loaded: no\r\n");
    EXPECT_TRUE(run.log.Clean()) << DescribeBadLines(run.log);
    EXPECT_EQ(run.log.textLines.size(), 2u);
    ExpectTracesStartedAndStopped(run.log, "process", 1);
}

struct EndCase {
    const char *how;
    unsigned long exitCode;
    bool stopped; // the trace's stopped line is written
};

// However the program ends, the run ends with it, with its exit code, and
// the log is whole: stopped in ExitProcess, or left as it was.
TEST_F(TracelogRun, EveryWayOfEndingEndsTheRun)
{
    const EndCase ENDS[] = {
        {"return", EXIT_CODE, true},
        {"busy", EXIT_CODE, true},
        {"terminate", EXIT_CODE, false},
        {"crash", EXCEPTION_ACCESS_VIOLATION, false},
    };
    for (const EndCase &end : ENDS) {
        SCOPED_TRACE(end.how);
        std::string scratch = MakeScratchDirectory("run_ends");
        std::string log = scratch + "\\run.log";
        Outcome traced = RunProgram(Layout(scratch),
                                    "run --log " + Quoted(log) + " -- " +
                                        Quoted(SubjectPath(SelfFolder(), IMPORTS)) + " --exit " +
                                        std::to_string(EXIT_CODE) + " --end " + end.how,
                                    scratch);
        EXPECT_EQ(traced.exitCode, end.exitCode) << traced.err;
        LogCheck check = CheckLog(log, ProgramName(IMPORTS));
        EXPECT_TRUE(check.Clean()) << DescribeBadLines(check);
        ASSERT_FALSE(check.textLines.empty());
        bool stopped = StartsWith(check.textLines.back().message, "stopped process");
        EXPECT_EQ(stopped, end.stopped);
    }
}

struct RefusalCase {
    const char *title;
    LAYOUT_GAP gap;
    const char *runOptions; // %S: the scratch folder
    const char *program;    // %S: the scratch folder, %B: the test's folder; "" for the subject
    const char *message;
};

std::string Expand(std::string text, const std::string &scratch)
{
    for (size_t at; (at = text.find("%S")) != std::string::npos;)
        text.replace(at, 2, scratch);
    for (size_t at; (at = text.find("%B")) != std::string::npos;)
        text.replace(at, 2, SelfFolder());
    return text;
}

// Nothing is started when the run cannot be traced: status 2, a message
// that says why, and the program never ran (it would have made its mark).
TEST_F(TracelogRun, WhatCannotBeTracedIsNotStarted)
{
    const RefusalCase CASES[] = {
        {"a program that does not exist", NOTHING_MISSING, "", "no_such_program.exe",
         "no_such_program.exe: no such program"},
        {"a text file", NOTHING_MISSING, "", "%S\\notes.txt", "is not a Windows program"},
        {"a DLL", NOTHING_MISSING, "", "%B\\Kestrelnode9.TraceLog.dll",
         "is not a Windows program"},
        {"no hook for the program's architecture", NO_ARCHITECTURE_FOLDER, "", "",
         "hook is installed"},
        {"no trace DLL beside the hook", NO_TRACE_DLL, "", "",
         "the trace DLL is missing beside the hook"},
        {"a program's name as log name", NOTHING_MISSING, "--log %S\\trace.exe", "",
         "refuses the log name"},
        {"a device as log name", NOTHING_MISSING, "--log NUL", "", "refuses the log name"},
        {"a read-only log file", NOTHING_MISSING, "--log %S\\read-only.log", "",
         "refuses the log name"},
        {"an unknown option", NOTHING_MISSING, "--bogus", "", "unknown option \"--bogus\""},
        {"--flags without a number", NOTHING_MISSING, "--flags zz", "",
         "--flags takes a hexadecimal number"},
    };
    for (const RefusalCase &test : CASES) {
        SCOPED_TRACE(test.title);
        std::string scratch = MakeScratchDirectory("run_refusals");
        std::string tracelog = Layout(scratch, test.gap);
        std::string notes = scratch + "\\notes.txt", readOnly = scratch + "\\read-only.log";
        CloseHandle(CreateFileA(notes.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                nullptr));
        CloseHandle(CreateFileA(readOnly.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_READONLY, nullptr));
        std::string mark = scratch + "\\ran.txt";
        std::string program = *test.program ? Expand(test.program, scratch)
                                            : SubjectPath(SelfFolder(), IMPORTS);
        Outcome outcome = RunProgram(tracelog,
                                     "run " + Expand(test.runOptions, scratch) + " -- " +
                                         Quoted(program) + " --touch " + Quoted(mark),
                                     scratch);
        EXPECT_EQ(outcome.exitCode, 2u);
        EXPECT_NE(outcome.err.find(test.message), std::string::npos) << outcome.err;
        EXPECT_TRUE(StartsWith(outcome.err, "tracelog run: ")) << outcome.err;
        EXPECT_EQ(GetFileAttributesA(mark.c_str()), INVALID_FILE_ATTRIBUTES);
        SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::string scratch = MakeScratchDirectory("run_refusals");
    Outcome usage = RunProgram(tracelog_, "run --log x.log --", scratch);
    EXPECT_EQ(usage.exitCode, 2u);
    EXPECT_NE(usage.err.find("no program to run"), std::string::npos) << usage.err;
    EXPECT_NE(usage.err.find("usage: tracelog run"), std::string::npos) << usage.err;
}

// --follow: a program the traced program starts is traced into the same
// log, as a process of its own; without it, only the program is.
TEST_F(TracelogRun, FollowTracesTheProgramsItStarts)
{
    for (const char *options : {"--follow", ""}) {
        SCOPED_TRACE(options);
        std::string scratch = MakeScratchDirectory("run_follow");
        std::string subject = SubjectPath(SelfFolder(), IMPORTS);
        TracedRun run = RunBothWays(Layout(scratch), subject, IMPORTS, options,
                                    "--child " + Quoted(subject), scratch);
        ExpectSameProgram(run);
        EXPECT_TRUE(run.log.Clean()) << DescribeBadLines(run.log);
        std::vector<std::vector<Call>> printed = PrintedCalls(run.alone.out);
        ExpectPlannedCalls(printed, 2);
        if (!*options)
            printed.erase(printed.begin()); // the child's
        ExpectEachTraceIsAGroup(LoggedCalls(run.log), printed);
        ExpectTracesStartedAndStopped(run.log, "process", printed.size());
    }
}

// The reader on a run log: the program's calls counted, its conversation
// followed byte for byte.
TEST_F(TracelogRun, TheReaderGivesTheProgramsConversation)
{
    std::string scratch = MakeScratchDirectory("run_reader");
    TracedRun run = RunBothWays(Layout(scratch), SubjectPath(SelfFolder(), IMPORTS), IMPORTS, "",
                                "", scratch);
    ExpectSameProgram(run);
    ASSERT_FALSE(run.log.textLines.empty());

    Outcome summary = RunProgram(tracelog_, "summary " + Quoted(run.logPath), scratch);
    EXPECT_EQ(summary.exitCode, 0u) << summary.err;
    std::map<std::string, int> counts;
    std::vector<std::vector<Call>> printed = PrintedCalls(run.alone.out);
    for (const Call &call : printed[0])
        counts[call.name]++;
    for (const auto &count : counts) {
        // "  send                      3       0 ..."
        size_t row = summary.out.find("\n  " + count.first + " ");
        ASSERT_NE(row, std::string::npos) << count.first << "\n" << summary.out;
        std::istringstream fields(summary.out.substr(row));
        std::string name;
        int shown = 0;
        fields >> name >> shown;
        EXPECT_EQ(shown, count.second) << count.first;
    }

    // s2 is the client of the first connection.
    std::string client = LoggedSocket(run.log, run.log.textLines[0].key, "s2");
    ASSERT_FALSE(client.empty());
    Outcome follow =
        RunProgram(tracelog_, "follow --socket " + client + " " + Quoted(run.logPath), scratch);
    EXPECT_EQ(follow.exitCode, 0u) << follow.err;
    EXPECT_NE(follow.out.find("> HELLO run\\r\\n\n< +OK hello\\r\\n\n"), std::string::npos)
        << follow.out;
}

// The other architecture's programs through the same tracelog.exe: it
// hands them to the other launcher. Needs the other build beside this one.
TEST_F(TracelogRun, TheOtherArchitecturesProgramsAreTracedToo)
{
    std::string peer = TRACELOG_RUN_PEER_BIN;
    std::string peerSubject = SubjectPath(peer, IMPORTS);
    if (GetFileAttributesA((peer + "\\" + OTHER_ARCHITECTURE).c_str()) == INVALID_FILE_ATTRIBUTES ||
        GetFileAttributesA(peerSubject.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no " << OTHER_ARCHITECTURE << " build at " << peer;
    for (const char *options : {"", "--thread"}) {
        SCOPED_TRACE(options);
        std::string scratch = MakeScratchDirectory("run_other_architecture");
        std::string tracelog = Layout(scratch);
        std::string layout = tracelog.substr(0, tracelog.find_last_of('\\'));
        ASSERT_TRUE(CopyArchitectureFolder(peer + "\\" + OTHER_ARCHITECTURE,
                                           layout + "\\" + OTHER_ARCHITECTURE, NOTHING_MISSING));
        TracedRun run = RunBothWays(tracelog, peerSubject, IMPORTS, options, "--threads 2",
                                    scratch);
        ExpectSameProgram(run);
        ExpectLogMatches(run, *options != 0, 2);
        ASSERT_FALSE(run.log.textLines.empty());
        EXPECT_NE(run.log.textLines[0].message.find(std::string("Windows ") + OTHER_ARCHITECTURE),
                  std::string::npos)
            << run.log.textLines[0].message;
    }

    // A program of this architecture that starts one of the other, and the
    // other way round: both are traced, each by its own architecture's hook.
    const std::string subjects[] = {SubjectPath(SelfFolder(), IMPORTS), peerSubject};
    for (int parent = 0; parent < 2; parent++) {
        SCOPED_TRACE(parent ? "started from the other architecture" : "starting the other");
        std::string scratch = MakeScratchDirectory("run_other_architecture");
        std::string tracelog = Layout(scratch);
        std::string layout = tracelog.substr(0, tracelog.find_last_of('\\'));
        ASSERT_TRUE(CopyArchitectureFolder(peer + "\\" + OTHER_ARCHITECTURE,
                                           layout + "\\" + OTHER_ARCHITECTURE, NOTHING_MISSING));
        TracedRun run = RunBothWays(tracelog, subjects[parent], IMPORTS, "--follow",
                                    "--child " + Quoted(subjects[1 - parent]), scratch);
        ExpectSameProgram(run);
        EXPECT_TRUE(run.log.Clean()) << DescribeBadLines(run.log);
        ExpectEachTraceIsAGroup(LoggedCalls(run.log), PrintedCalls(run.alone.out));
        size_t x86 = 0, x64 = 0;
        for (const LogTextLine &line : run.log.textLines) {
            x86 += line.message.find("Windows x86-") != std::string::npos ? 1 : 0;
            x64 += line.message.find("Windows x64-") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(x86, 1u);
        EXPECT_EQ(x64, 1u);
    }
}

} // namespace
