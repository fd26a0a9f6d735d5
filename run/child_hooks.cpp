#include "child_hooks.h"

#include <stdio.h>
#include <wchar.h>

#include "hook_placement.h"
#include "trace_session.h"

namespace
{

struct REAL_CHILD_CALLS {
    BOOL(WINAPI *CreateProcessA)(LPCSTR application, LPSTR commandLine,
                                 LPSECURITY_ATTRIBUTES process, LPSECURITY_ATTRIBUTES thread,
                                 BOOL inherit, DWORD flags, LPVOID environment, LPCSTR folder,
                                 LPSTARTUPINFOA startup, LPPROCESS_INFORMATION started);
    BOOL(WINAPI *CreateProcessW)(LPCWSTR application, LPWSTR commandLine,
                                 LPSECURITY_ATTRIBUTES process, LPSECURITY_ATTRIBUTES thread,
                                 BOOL inherit, DWORD flags, LPVOID environment, LPCWSTR folder,
                                 LPSTARTUPINFOW startup, LPPROCESS_INFORMATION started);
};

REAL_CHILD_CALLS g_real;
HOOK_SETTINGS g_settings; // the children's: no ready event, the log never overwritten
DWORD g_startOffset;

const DWORD LAUNCHER_TIME_LIMIT_MS = 30000;

// "<folder>\..\x64\Kestrelnode9.TraceRun.exe" --attach P:T --flags F
// [--thread] --follow --log "NAME". The name is the full path of a file (the
// launcher had the DLL resolve it), so it never ends in a backslash that
// would escape the closing quote.
bool LauncherCommandLine(const PROCESS_INFORMATION &child, WCHAR *line, size_t room)
{
    WCHAR launcher[HOOK_PATH_ROOM];
    wcscpy(launcher, g_settings.hookPath);
    WCHAR *slash = wcsrchr(launcher, L'\\');
    if (!slash)
        return false;
    *slash = 0;
    WCHAR logName[HOOK_LOG_NAME_ROOM];
    if (MultiByteToWideChar(CP_ACP, 0, g_settings.logName, -1, logName, HOOK_LOG_NAME_ROOM) <= 0)
        return false;
    int written = _snwprintf(
        line, room, L"\"%ls\\..\\%hs\\%ls\" --attach %lu:%lu --flags %lx%ls --follow --log \"%ls\"",
        launcher, TRACE_RUN_OTHER_ARCHITECTURE, TRACE_RUN_LAUNCHER_NAME, child.dwProcessId, child.dwThreadId,
        g_settings.traceFlags & ~TRACE_PROCESS,
        (g_settings.options & HOOK_THREAD_TRACES) ? L" --thread" : L"", logName);
    return written > 0 && (size_t)written < room;
}

bool AttachThroughOtherLauncher(const PROCESS_INFORMATION &child)
{
    WCHAR line[2 * HOOK_PATH_ROOM + HOOK_LOG_NAME_ROOM];
    if (!LauncherCommandLine(child, line, sizeof(line) / sizeof(line[0])))
        return false;
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION launcher;
    if (!g_real.CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &startup, &launcher))
        return false;
    DWORD code = 1;
    if (WaitForSingleObject(launcher.hProcess, LAUNCHER_TIME_LIMIT_MS) == WAIT_OBJECT_0)
        GetExitCodeProcess(launcher.hProcess, &code);
    CloseHandle(launcher.hThread);
    CloseHandle(launcher.hProcess);
    return code == 0;
}

// The child gets the hook before it runs; when it cannot, the log says so
// and the child runs untraced.
void FollowChild(DWORD flags, const PROCESS_INFORMATION &child)
{
    DWORD error = GetLastError();
    bool followed = OfThisArchitecture(child.hProcess)
                        ? !PlaceHook(child.hProcess, child.hThread, g_settings, g_startOffset, NULL)
                        : AttachThroughOtherLauncher(child);
    if (!followed) {
        char note[96];
        int length = snprintf(note, sizeof(note), "process %lu started untraced: no hook in it",
                              child.dwProcessId);
        EnsureThreadTrace();
        Tracers()->TraceWrite(TRACE_KIND_TEXT, note, (DWORD)length);
    }
    if (!(flags & CREATE_SUSPENDED))
        ResumeThread(child.hThread);
    SetLastError(error);
}

BOOL WINAPI HookedCreateProcessA(LPCSTR application, LPSTR commandLine,
                                 LPSECURITY_ATTRIBUTES process, LPSECURITY_ATTRIBUTES thread,
                                 BOOL inherit, DWORD flags, LPVOID environment, LPCSTR folder,
                                 LPSTARTUPINFOA startup, LPPROCESS_INFORMATION started)
{
    BOOL created = g_real.CreateProcessA(application, commandLine, process, thread, inherit,
                                         flags | CREATE_SUSPENDED, environment, folder, startup,
                                         started);
    if (created)
        FollowChild(flags, *started);
    return created;
}

BOOL WINAPI HookedCreateProcessW(LPCWSTR application, LPWSTR commandLine,
                                 LPSECURITY_ATTRIBUTES process, LPSECURITY_ATTRIBUTES thread,
                                 BOOL inherit, DWORD flags, LPVOID environment, LPCWSTR folder,
                                 LPSTARTUPINFOW startup, LPPROCESS_INFORMATION started)
{
    BOOL created = g_real.CreateProcessW(application, commandLine, process, thread, inherit,
                                         flags | CREATE_SUSPENDED, environment, folder, startup,
                                         started);
    if (created)
        FollowChild(flags, *started);
    return created;
}

} // namespace

void FollowChildren(const HOOK_SETTINGS &settings, DWORD startOffset)
{
    if (!(settings.options & HOOK_FOLLOW_CHILDREN))
        return;
    g_settings = settings;
    g_settings.readyEvent = NULL;
    g_settings.traceFlags &= ~TRACE_OVERWRITE;
    g_startOffset = startOffset;
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    g_real.CreateProcessA = (decltype(g_real.CreateProcessA))(void *)GetProcAddress(
        kernel32, "CreateProcessA");
    g_real.CreateProcessW = (decltype(g_real.CreateProcessW))(void *)GetProcAddress(
        kernel32, "CreateProcessW");
}

void *ChildReplacementFor(const void *address)
{
    if (!address)
        return NULL;
    if (address == (const void *)g_real.CreateProcessA)
        return (void *)HookedCreateProcessA;
    if (address == (const void *)g_real.CreateProcessW)
        return (void *)HookedCreateProcessW;
    return NULL;
}
