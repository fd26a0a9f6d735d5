// Running programs from the native tests: tracelog itself and the tools
// that read what it makes (a browser, a packet analyser), with their
// output and status; files and scratch folders around them.
#ifndef TRACELOG_TEST_PROGRAM_RUNS_H
#define TRACELOG_TEST_PROGRAM_RUNS_H

#include <string>
#include <vector>

#include "demo_log_checks.h"

namespace tracelog {
namespace test {

using demo_checks::Outcome;

// The demo logs kept in the test data: a thread trace of one round, a
// process trace of three threads, two programs writing one file.
extern const std::string DATA;
extern const std::string THREAD_LOG;
extern const std::string PROCESS_LOG;
extern const std::string TWO_PROGRAMS_LOG;

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &bytes);

// A fresh folder under /tmp, removed with everything in it.
class Scratch {
public:
    Scratch();
    ~Scratch();
    std::string Path(const std::string &name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// Runs program with the arguments (each quoted), standard input from
// `input` or nothing; the exit status (128 + signal for a crash).
Outcome RunProgram(const std::string &program, const std::vector<std::string> &arguments,
                   const std::string &input = "");

// The tracelog under test. Sanitizer reports exit with their own codes, so
// they can't pass for the program's 1.
Outcome Tracelog(const std::vector<std::string> &arguments, const std::string &input = "");

}  // namespace test
}  // namespace tracelog

#endif
