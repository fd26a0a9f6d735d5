// What the run tests share: running a program with its output caught, the
// subject's printed calls, and the calls a run log holds, both in one
// shape so that they can be compared line for line.
#ifndef TRACELOG_TEST_RUN_SUPPORT_H
#define TRACELOG_TEST_RUN_SUPPORT_H

#include <map>
#include <string>
#include <vector>

#include "log_grammar.h"

struct Outcome {
    unsigned long exitCode = 0; // 0xFFFFFFFF when it did not start or end in time
    std::string out;
    std::string err;
};

// Runs program with arguments (a command line's tail, quoted as needed),
// its standard output and error caught in files of scratch.
Outcome RunProgram(const std::string &program, const std::string &arguments,
                   const std::string &scratch);

// "name" quoted for a command line.
std::string Quoted(const std::string &text);

// One socket call as the subject printed it or the log holds it: sockets
// named s1, s2... in the order the calls that give them (socket, accept,
// WSAAccept) returned them, on each thread or trace.
struct Call {
    std::string name;
    std::string socket; // the socket it was made on, "" for none
    std::string result; // a socket's name for the calls that give one
    bool failed = false;
    long code = 0;      // the socket error code it left (the log has it for failures)
    long last = 0;      // the last-error value it left (printed only)
    std::string bytes;  // what it moved
};

// "send s2 = 11 [HELLO run\r\n]", " [10035]" for a failure: equal texts
// for a printed call and a logged call that agree.
std::string Describe(const Call &call);
std::vector<std::string> Describe(const std::vector<Call> &calls);

// The subject's output: one list of calls per thread, in thread order (a
// line ending in a colon, "thread 2:" or "parent:", starts the next).
std::vector<std::vector<Call>> PrintedCalls(const std::string &output);

// The log's call lines and their dumps, one list per trace key.
std::map<unsigned long, std::vector<Call>> LoggedCalls(const LogCheck &log);

// The real socket number the log gave the named socket in one trace.
std::string LoggedSocket(const LogCheck &log, unsigned long key, const std::string &name);

#endif
