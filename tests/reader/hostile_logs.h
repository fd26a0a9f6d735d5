// Logs that break every rule the writer keeps, for the commands to survive:
// cut, torn, without CR, noise, one endless line, bytes that are not UTF-8,
// reused and unknown sockets, dumps that don't fit their calls.
#ifndef TRACELOG_TEST_HOSTILE_LOGS_H
#define TRACELOG_TEST_HOSTILE_LOGS_H

#include <string>
#include <vector>

namespace tracelog {
namespace test {

struct Hostile {
    std::string name;
    std::string bytes;
    bool wellFormed = false;  // odd, but every line as the writer lays it out
};

// Made from a real demo log (the thread trace) and from nothing.
std::vector<Hostile> HostileLogs(const std::string &realLog);

}  // namespace test
}  // namespace tracelog

#endif
