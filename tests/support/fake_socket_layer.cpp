/*
 * Plays the error getter and setter behind the DLL with one error code per thread. Each handler
 * call appends an event to the calling thread's layer, together with the line count of the log
 * chosen by WatchLog, so a test can see whether a handler ran before or after a line was written.
 * InstallHandlers passes the chosen functions to the shared DLL instance and expects 1 back.
 */
#include "fake_socket_layer.h"

#include <gtest/gtest.h>

#include "log_reader.h"
#include "trace_dll.h"

namespace
{

std::string g_watchedLog;

size_t WatchedLines()
{
    // An empty path means no log is watched, so the count is 0 and no file is read.
    return g_watchedLog.empty() ? 0 : ReadLogLines(g_watchedLog).size();
}

} // namespace

void PrintTo(const HandlerEvent &event, std::ostream *os)
{
    *os << event.kind << "(" << event.value << ", lines " << event.logLines << ")";
}

FakeSocketLayer &ThisThreadLayer()
{
    // The test program may keep per-thread state this way; the library may not.
    thread_local FakeSocketLayer layer;
    return layer;
}

int WINAPI FakeGetLastError()
{
    FakeSocketLayer &layer = ThisThreadLayer();
    layer.events.push_back({'G', layer.code, WatchedLines()});
    return layer.code;
}

void WINAPI FakeSetLastError(int error)
{
    FakeSocketLayer &layer = ThisThreadLayer();
    layer.events.push_back({'S', error, WatchedLines()});
    layer.code = error;
}

TRACE_ERROR_HANDLERS FakeHandlers(bool getter, bool setter)
{
    // A false flag leaves that slot null.
    TRACE_ERROR_HANDLERS handlers = {getter ? FakeGetLastError : nullptr,
                                     setter ? FakeSetLastError : nullptr};
    return handlers;
}

void InstallHandlers(bool getter, bool setter)
{
    TRACE_ERROR_HANDLERS handlers = FakeHandlers(getter, setter);
    EXPECT_EQ(Dll().TraceSetErrorHandlers(&handlers), 1);
}

void RemoveHandlers()
{
    InstallHandlers(false, false);
}

void WatchLog(const std::string &path)
{
    g_watchedLog = path;
}
