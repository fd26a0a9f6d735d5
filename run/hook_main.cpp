// Kestrelnode9.TraceHook.dll: loaded into a program by `tracelog run`
// before the program's first instruction, it plays the part of a
// networking library that reports every socket call to the trace DLL.
#include "child_hooks.h"
#include "hook_settings.h"
#include "loader_hooks.h"
#include "trace_session.h"

namespace
{

HMODULE g_hook;

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        g_hook = instance;
    else if (reason == DLL_THREAD_DETACH)
        StopThreadTrace();
    // Nothing at process detach: the trace stopped in ExitProcess, and
    // whatever another, killed thread held must not be waited for.
    return TRUE;
}

// Called once by the start stub, on the program's first thread, after the
// loader has loaded the program's own imports and before its entry point.
// The program sees the last-error value the loader left.
extern "C" DWORD WINAPI TraceHookStart(const HOOK_SETTINGS *settings)
{
    DWORD error = GetLastError();
    if (!settings || settings->size != sizeof(HOOK_SETTINGS))
        return HOOK_BAD_SETTINGS;
    if (!LoadTraceDll(g_hook))
        return HOOK_NO_TRACE_DLL;
    if (!FindLoaderFunctions(g_hook))
        return HOOK_NO_KERNEL_FUNCTIONS;
    bool threadTraces = (settings->options & HOOK_THREAD_TRACES) != 0;
    if (!StartTraceSession(settings->logName, settings->traceFlags, threadTraces))
        return HOOK_LOG_REFUSED;
    if (!threadTraces)
        DisableThreadLibraryCalls(g_hook);
    FollowChildren(*settings, (DWORD)((ULONG_PTR)TraceHookStart - (ULONG_PTR)g_hook));
    HookLoadedModules();
    if (settings->readyEvent) {
        SetEvent(settings->readyEvent);
        CloseHandle(settings->readyEvent);
    }
    SetLastError(error);
    return HOOK_STARTED;
}
