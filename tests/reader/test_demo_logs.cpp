// tracelog.exe on logs that trace_demo.exe writes here and now: a thread
// trace, a process trace of three threads, and two programs writing one
// file at once. The logs stay in bin\reader-logs for the comparison with the
// native program that runs after this test.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "demo_log_checks.h"
#include "log_reader.h"

namespace {

namespace demo_checks = tracelog::demo_checks;

const DWORD TIME_LIMIT_MS = 120000;
const char LOG_FOLDER[] = "reader-logs";
const char PEER_PROGRAM[] = "peer demo.exe";

std::string Quoted(const std::string &argument)
{
    return "\"" + argument + "\"";
}

// Starts a program of this folder with standard output in the file at
// outputPath and standard error in errorPath (or the same file); the
// process handle, or null.
HANDLE Start(const std::string &program, const std::vector<std::string> &arguments,
             const std::string &outputPath, const std::string &errorPath = "")
{
    std::string commandArguments;
    for (const std::string &argument : arguments)
        commandArguments += (commandArguments.empty() ? "" : " ") + Quoted(argument);
    return StartProgramWithOutput(SelfFolder() + "\\" + program, commandArguments, outputPath,
                                  errorPath);
}

// Waits for a started program; its exit code, or -1.
int Finish(HANDLE process)
{
    return (int)FinishProgram(process, TIME_LIMIT_MS);
}

std::string LogPath(const std::string &name)
{
    return SelfFolder() + "\\" + LOG_FOLDER + "\\" + name;
}

// The logs, written once for all tests.
class DemoLogs : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string folder = SelfFolder() + "\\" + LOG_FOLDER;
        CreateDirectoryA(folder.c_str(), NULL);
        for (const char *name : {"thread.log", "process.log", "two_programs.log"})
            DeleteFileA(LogPath(name).c_str());
        // Each run writes its output into a file of its own: Wine's desktop
        // process, started by the demo's window, may still hold the last
        // one open.
        demoRuns_ = Finish(Start("trace_demo.exe", {"--log", LogPath("thread.log")},
                                 folder + "\\thread-output.txt")) == 0;
        demoRuns_ = demoRuns_ && Finish(Start("trace_demo.exe",
                                              {"--log", LogPath("process.log"), "--process",
                                               "--threads", "3"},
                                              folder + "\\process-output.txt")) == 0;
        // A second program, by name: a copy of the demo.
        std::string peer = SelfFolder() + "\\" + PEER_PROGRAM;
        CopyFileA((SelfFolder() + "\\trace_demo.exe").c_str(), peer.c_str(), FALSE);
        HANDLE first = Start("trace_demo.exe",
                             {"--log", LogPath("two_programs.log"), "--threads", "2", "--rounds",
                              "2"},
                             folder + "\\first-output.txt");
        HANDLE second = Start(PEER_PROGRAM,
                              {"--log", LogPath("two_programs.log"), "--process", "--threads", "2",
                               "--rounds", "2"},
                              folder + "\\second-output.txt");
        demoRuns_ = demoRuns_ && Finish(first) == 0;
        demoRuns_ = Finish(second) == 0 && demoRuns_;
        DeleteFileA(peer.c_str());
    }

    void SetUp() override { ASSERT_TRUE(demoRuns_) << "trace_demo.exe failed"; }

    static bool demoRuns_;
};

bool DemoLogs::demoRuns_ = false;

// tracelog.exe of this folder, its output read back.
demo_checks::Outcome RunTracelog(const std::vector<std::string> &arguments)
{
    std::string folder = SelfFolder() + "\\" + LOG_FOLDER;
    std::string outputPath = folder + "\\tracelog-output.bin";
    std::string errorPath = folder + "\\tracelog-errors.txt";
    demo_checks::Outcome run;
    run.status = Finish(Start("tracelog.exe", arguments, outputPath, errorPath));
    run.out = ReadFileBytes(outputPath);
    run.err = ReadFileBytes(errorPath);
    return run;
}

TEST_F(DemoLogs, CheckFindsNothingWrong)
{
    for (const char *name : {"thread.log", "process.log", "two_programs.log"})
        demo_checks::CheckIsClean(RunTracelog, LogPath(name));
}

TEST_F(DemoLogs, ThreadTrace)
{
    demo_checks::CheckThreadTrace(RunTracelog, LogPath("thread.log"));
}

TEST_F(DemoLogs, ProcessTraceOfThreeThreads)
{
    demo_checks::CheckProcessTrace(RunTracelog, LogPath("process.log"), 3);
}

TEST_F(DemoLogs, TwoProgramsInOneFile)
{
    demo_checks::CheckTwoPrograms(RunTracelog, LogPath("two_programs.log"), 8);
}

}  // namespace
