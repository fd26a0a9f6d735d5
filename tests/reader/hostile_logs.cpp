/*
 * Builds the hostile logs that the command tests write to a file and run every tracelog command
 * on. Some are the real demo log's bytes cut short, stripped of CR or torn; the rest are made from
 * nothing, either raw bytes or lines from the fixture writers that keep the layout but not the
 * sense. The flag after the bytes marks the logs that check must pass with status 0. The order of
 * entries is kept because a test takes entry 1 as the log cut inside a text line.
 */
#include "hostile_logs.h"

#include "program_runs.h"
#include "reader_fixtures.h"

namespace tracelog {
namespace test {

using namespace fixtures;

std::vector<Hostile> HostileLogs(const std::string &realLog)
{
    std::string real = ReadFile(realLog);
    std::vector<Hostile> logs;
    logs.push_back({"empty", "", true});
    // Ten bytes past the first "send(" stops the file partway through that call's text, with no
    // line end.
    logs.push_back({"cut inside a text line", real.substr(0, real.find("send(") + 10)});
    size_t dump = real.find("  0000  ");
    logs.push_back({"cut inside a dump", real.substr(0, dump + 20)});
    std::string lf = real;
    // Erasing one byte at the match drops the CR and leaves the LF at the position where the next
    // search starts.
    for (size_t at = lf.find("\r\n"); at != std::string::npos; at = lf.find("\r\n", at))
        lf.erase(at, 1);
    logs.push_back({"line feeds only", lf});
    std::string torn = real;
    // Each pass removes 37 bytes, then steps 997 further on through the already shortened text.
    for (size_t at = 500; at + 40 < torn.size(); at += 997)
        torn.erase(at, 37);  // pieces of lines gone
    logs.push_back({"torn lines", torn});
    std::string noise;
    uint32_t seed = 12345;
    for (int i = 0; i < 200000; i++) {
        // A fixed seed makes the noise the same on every run.
        seed = seed * 1103515245 + 12345;
        noise += (char)(seed >> 23);
    }
    logs.push_back({"noise", noise});
    logs.push_back({"one long line", std::string(3 << 20, 'x')});
    std::string high = Text("\xFF\xFE", 1, "INF", "send(1, 0x1, 3, 0) returned 3") +
                       DumpLines("\xFF\xFE", "\x80\xFF\x00") + Text("\xFF\xFE", 1, "ERR", "\xC3(", -7);
    logs.push_back({"bytes that are not UTF-8", high});
    std::string reuse;
    // Socket 7 is closed only every third round, so it is opened again while still open; socket 9
    // is closed without ever being opened.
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

}  // namespace test
}  // namespace tracelog
