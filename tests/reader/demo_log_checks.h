// What the reader must find in the logs the demo writes, whichever build of
// tracelog reads them and however it is started: a thread trace of one
// round, a process trace of three threads, and two programs (TRACE_DEMO in
// thread traces, "PEER DEMO" in a process trace, two threads and two rounds
// each) writing one file at once.
#ifndef TRACELOG_TEST_DEMO_LOG_CHECKS_H
#define TRACELOG_TEST_DEMO_LOG_CHECKS_H

#include <functional>
#include <string>
#include <vector>

namespace tracelog {
namespace demo_checks {

struct Outcome {
    int status;  // exit status
    std::string out, err;
};

// Runs tracelog with these arguments.
using Runner = std::function<Outcome(const std::vector<std::string> &arguments)>;

// The demo's text protocol, as each side of a blocking connection sends it.
extern const std::string CLIENT_SENDS;
extern const std::string SERVER_SENDS;

void CheckIsClean(const Runner &tracelog, const std::string &log);
void CheckThreadTrace(const Runner &tracelog, const std::string &log);
void CheckProcessTrace(const Runner &tracelog, const std::string &log, int threads);
void CheckTwoPrograms(const Runner &tracelog, const std::string &log, int conversations);

}  // namespace demo_checks
}  // namespace tracelog

#endif
