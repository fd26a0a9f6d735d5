// A socket layer behind the DLL's error handlers, as the tests play it: one
// error code per thread, which the getter hands out and the setter takes
// back, and a record of every handler call made on the thread.
#ifndef TRACELOG_TEST_FAKE_SOCKET_LAYER_H
#define TRACELOG_TEST_FAKE_SOCKET_LAYER_H

#include <ostream>
#include <string>
#include <vector>

#include "kestrelnode9_tracelog.h"

// One call of a handler, as the fake socket layer saw it.
struct HandlerEvent {
    char kind;       // 'G' getter, 'S' setter
    int value;       // returned by the getter, received by the setter
    size_t logLines; // lines in the watched log at that moment (0 when none watched)

    bool operator==(const HandlerEvent &other) const
    {
        return kind == other.kind && value == other.value && logLines == other.logLines;
    }
};

void PrintTo(const HandlerEvent &event, std::ostream *os);

// The calling thread's side of the fake socket layer: the code its getter
// returns and every handler call made on it.
struct FakeSocketLayer {
    int code = 0;
    std::vector<HandlerEvent> events;
};

FakeSocketLayer &ThisThreadLayer();

int WINAPI FakeGetLastError();
void WINAPI FakeSetLastError(int error);

// The fake getter and setter, either of them left out on request.
TRACE_ERROR_HANDLERS FakeHandlers(bool getter = true, bool setter = true);

// Installs them in the shared DLL instance, or none.
void InstallHandlers(bool getter = true, bool setter = true);
void RemoveHandlers();

// While set, the handlers note how many lines this log holds when called,
// which shows whether they ran before or after the line was written. Set
// it only while no other thread makes traced calls.
void WatchLog(const std::string &path);

#endif
