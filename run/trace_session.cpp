#include "trace_session.h"

#include <string.h>

#include "hook_settings.h"

namespace
{

TRACE_FUNCTIONS g_trace;
HMODULE g_traceDll;

// Kept for the threads' own starts.
char g_logName[HOOK_LOG_NAME_ROOM];
DWORD g_flags;
bool g_threadTraces;

// Set once the process trace is started; cleared by the one stop it owes.
volatile LONG g_processTraceLive;

// Thread traces: non-null on a thread whose trace is started.
DWORD g_startedSlot = TLS_OUT_OF_INDEXES;

} // namespace

bool LoadTraceDll(HMODULE hook)
{
    WCHAR path[HOOK_PATH_ROOM];
    DWORD length = GetModuleFileNameW(hook, path, HOOK_PATH_ROOM);
    if (!length || length >= HOOK_PATH_ROOM)
        return false;
    WCHAR *slash = wcsrchr(path, L'\\');
    size_t folder = slash ? (size_t)(slash - path) + 1 : 0;
    if (folder + wcslen(TRACE_LOG_DLL_NAME) >= HOOK_PATH_ROOM)
        return false;
    wcscpy(path + folder, TRACE_LOG_DLL_NAME);
    g_traceDll = LoadLibraryW(path);
    return g_traceDll && BindTraceFunctions(g_traceDll, &g_trace) == 0;
}

HMODULE TraceDllModule()
{
    return g_traceDll;
}

const TRACE_FUNCTIONS *Tracers()
{
    return &g_trace;
}

bool StartTraceSession(const char *logName, DWORD flags, bool threadTraces)
{
    strncpy(g_logName, logName, sizeof(g_logName) - 1);
    g_flags = flags;
    g_threadTraces = threadTraces;
    if (threadTraces) {
        g_startedSlot = TlsAlloc();
        return g_startedSlot != TLS_OUT_OF_INDEXES;
    }
    // A refused start still owes its stop.
    if (!g_trace.TraceStart(g_logName, flags | TRACE_PROCESS)) {
        g_trace.TraceStop();
        return false;
    }
    g_processTraceLive = 1;
    return true;
}

bool ThreadTraces()
{
    return g_threadTraces;
}

void EnsureThreadTrace()
{
    if (!g_threadTraces)
        return;
    // The socket error code lives there too, and TlsGetValue clears it.
    DWORD error = GetLastError();
    if (!TlsGetValue(g_startedSlot)) {
        g_trace.TraceStart(g_logName, g_flags);
        TlsSetValue(g_startedSlot, (void *)1);
    }
    SetLastError(error);
}

void StopTraceBeforeExit()
{
    if (g_threadTraces)
        StopThreadTrace();
    else if (InterlockedExchange(&g_processTraceLive, 0))
        g_trace.TraceStop();
}

void StopThreadTrace()
{
    if (!g_threadTraces || !TlsGetValue(g_startedSlot))
        return;
    TlsSetValue(g_startedSlot, NULL);
    g_trace.TraceStop();
}
