#include "loader_hooks.h"

#include "child_hooks.h"
#include "import_patch.h"
#include "socket_hooks.h"
#include "trace_session.h"

namespace
{

struct REAL_LOADER_CALLS {
    FARPROC(WINAPI *GetProcAddress)(HMODULE module, LPCSTR name);
    HMODULE(WINAPI *LoadLibraryA)(LPCSTR name);
    HMODULE(WINAPI *LoadLibraryW)(LPCWSTR name);
    HMODULE(WINAPI *LoadLibraryExA)(LPCSTR name, HANDLE file, DWORD flags);
    HMODULE(WINAPI *LoadLibraryExW)(LPCWSTR name, HANDLE file, DWORD flags);
    void(WINAPI *ExitProcess)(UINT code);
};

REAL_LOADER_CALLS g_real;
HMODULE g_hook;

void *ReplacementFor(const void *address);

// A module was loaded (and with it, perhaps, ws2_32.dll and DLLs that
// import from it). The caller's last error is the loader's, not ours.
HMODULE AfterLoad(HMODULE module)
{
    if (module) {
        DWORD error = GetLastError();
        HookLoadedModules();
        SetLastError(error);
    }
    return module;
}

FARPROC WINAPI HookedGetProcAddress(HMODULE module, LPCSTR name)
{
    FARPROC found = g_real.GetProcAddress(module, name);
    if (!found)
        return found;
    DWORD error = GetLastError();
    // ws2_32.dll may have come in by a way the hook does not see (a system
    // DLL's own load): its importers are swapped now, once.
    if (!SocketModule() && FindSocketFunctions())
        HookLoadedModules();
    void *replacement = ReplacementFor((const void *)found);
    SetLastError(error);
    return replacement ? (FARPROC)replacement : found;
}

HMODULE WINAPI HookedLoadLibraryA(LPCSTR name)
{
    return AfterLoad(g_real.LoadLibraryA(name));
}

HMODULE WINAPI HookedLoadLibraryW(LPCWSTR name)
{
    return AfterLoad(g_real.LoadLibraryW(name));
}

HMODULE WINAPI HookedLoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags)
{
    return AfterLoad(g_real.LoadLibraryExA(name, file, flags));
}

HMODULE WINAPI HookedLoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags)
{
    return AfterLoad(g_real.LoadLibraryExW(name, file, flags));
}

void WINAPI HookedExitProcess(UINT code)
{
    StopTraceBeforeExit();
    g_real.ExitProcess(code);
}

struct LOADER_SWAP {
    const char *name;
    void **real;
    void *replacement;
};

#define LOADER_SWAP_ROW(name) {#name, (void **)&g_real.name, (void *)Hooked##name}
const LOADER_SWAP SWAPS[] = {
    LOADER_SWAP_ROW(GetProcAddress), LOADER_SWAP_ROW(LoadLibraryA),
    LOADER_SWAP_ROW(LoadLibraryW),   LOADER_SWAP_ROW(LoadLibraryExA),
    LOADER_SWAP_ROW(LoadLibraryExW), LOADER_SWAP_ROW(ExitProcess),
};
#undef LOADER_SWAP_ROW

void *ReplacementFor(const void *address)
{
    for (const LOADER_SWAP &swap : SWAPS)
        if (*swap.real == address)
            return swap.replacement;
    void *replacement = ChildReplacementFor(address);
    return replacement ? replacement : SocketReplacementFor(address);
}

} // namespace

bool FindLoaderFunctions(HMODULE hook)
{
    g_hook = hook;
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    bool found = kernel32 != NULL;
    for (const LOADER_SWAP &swap : SWAPS) {
        *swap.real = kernel32 ? (void *)GetProcAddress(kernel32, swap.name) : NULL;
        found = found && *swap.real;
    }
    return found;
}

void HookLoadedModules()
{
    FindSocketFunctions();
    // The system's own loader and the socket library call their own
    // functions; the hook and the trace DLL must reach the real ones.
    const HMODULE skip[] = {g_hook,
                            TraceDllModule(),
                            SocketModule(),
                            GetModuleHandleW(L"ntdll.dll"),
                            GetModuleHandleW(L"kernel32.dll"),
                            GetModuleHandleW(L"kernelbase.dll")};
    PatchLoadedModules(ReplacementFor, skip, sizeof(skip) / sizeof(skip[0]));
}
