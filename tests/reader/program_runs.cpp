/*
 * Helpers for the native tests. They read and write whole files in binary and make a temporary
 * folder that is removed on destruction. They also run a program through the shell with quoted
 * arguments, capturing its standard output, standard error and exit status.
 */
#include "program_runs.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tracelog {
namespace test {

// TRACELOG_TEST_DATA comes from the build as the folder that holds the demo logs.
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

Scratch::Scratch()
{
    char pattern[] = "/tmp/tracelog-tests-XXXXXX";
    dir_ = mkdtemp(pattern);
}

Scratch::~Scratch()
{
    (void)!system(("rm -rf '" + dir_ + "'").c_str());
}

Outcome RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                   const std::string &input)
{
    // One folder serves the whole test program, so each run overwrites the same out and err files.
    static Scratch scratch;
    std::string command = "'" + program + "'";
    for (const std::string &argument : arguments)
        command += " '" + argument + "'";
    command += " <'" + (input.empty() ? std::string("/dev/null") : input) + "'";
    command += " >'" + scratch.Path("out") + "' 2>'" + scratch.Path("err") + "'";
    int raw = system(command.c_str());
    Outcome run;
    // A run killed by a signal reports 128 plus the signal, so it can never pass for a normal
    // status of 0 to 2.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    run.out = ReadFile(scratch.Path("out"));
    run.err = ReadFile(scratch.Path("err"));
    return run;
}

Outcome Tracelog(const std::vector<std::string> &arguments, const std::string &input)
{
    // The variables are set in this process so that the shell and tracelog inherit them.
    setenv("ASAN_OPTIONS", "exitcode=86", 1);
    setenv("UBSAN_OPTIONS", "exitcode=87:print_stacktrace=1", 1);
    return RunProgram(TRACELOG_PROGRAM, arguments, input);
}

}  // namespace test
}  // namespace tracelog
