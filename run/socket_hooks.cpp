// Winsock's headers before windows.h.
#include "hooked_socket_calls.h"

#include "socket_hooks.h"
#include "trace_session.h"

namespace
{

// The real functions. Each member is written whole, with the same value
// by whichever thread finds it first, and read without a lock.
struct REAL_SOCKET_CALLS {
#define HOOK_REAL_MEMBER(name, type, params, args, tracer, traced) type(WSAAPI *name) params;
    HOOKED_SOCKET_CALLS(HOOK_REAL_MEMBER)
#undef HOOK_REAL_MEMBER
};

REAL_SOCKET_CALLS g_real;
HMODULE g_socketModule;
volatile LONG g_found;

// Called only through a swap made after the real function was found.
#define HOOK_STAND_IN(name, type, params, args, tracer, traced)                                  \
    type WSAAPI Hooked_##name params                                                             \
    {                                                                                            \
        type result = g_real.name args;                                                          \
        EnsureThreadTrace();                                                                     \
        Tracers()->tracer traced;                                                                \
        return result;                                                                           \
    }
HOOKED_SOCKET_CALLS(HOOK_STAND_IN)
#undef HOOK_STAND_IN

struct SOCKET_SWAP {
    const char *name;
    void *const volatile *real;
    void *replacement;
};

const SOCKET_SWAP SWAPS[] = {
#define HOOK_SWAP_ROW(name, type, params, args, tracer, traced)                                  \
    {#name, (void *const volatile *)&g_real.name, (void *)Hooked_##name},
    HOOKED_SOCKET_CALLS(HOOK_SWAP_ROW)
#undef HOOK_SWAP_ROW
};

} // namespace

bool FindSocketFunctions()
{
    if (g_found)
        return true;
    HMODULE module = GetModuleHandleW(L"ws2_32.dll");
    if (!module)
        return false;
    // The handlers first: a tracer can only be reached once a real
    // function is known.
    TRACE_ERROR_HANDLERS handlers = {
        (int(WINAPI *)(void))(void *)GetProcAddress(module, "WSAGetLastError"),
        (void(WINAPI *)(int))(void *)GetProcAddress(module, "WSASetLastError")};
    Tracers()->TraceSetErrorHandlers(&handlers);
    for (const SOCKET_SWAP &swap : SWAPS)
        *(void *volatile *)swap.real = (void *)GetProcAddress(module, swap.name);
    g_socketModule = module;
    InterlockedExchange(&g_found, 1);
    return true;
}

HMODULE SocketModule()
{
    return g_socketModule;
}

void *SocketReplacementFor(const void *address)
{
    if (!address)
        return NULL;
    for (const SOCKET_SWAP &swap : SWAPS)
        if (*swap.real == address)
            return swap.replacement;
    return NULL;
}
