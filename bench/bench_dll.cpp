#include "bench_dll.h"

TRACE_FUNCTIONS g_trace;
PF_TraceConnect volatile g_connect;
PF_TraceSend volatile g_send;

namespace
{

__attribute__((noinline)) void WINAPI EmptyTracer(int, INT_PTR, const void *, int, int) {}

// The socket layer's error code as the bench pretends it: always "refused",
// so every failed call is an error line.
int WINAPI RefusedError()
{
    return 10061;
}

void WINAPI KeepError(int) {}

unsigned char g_loopback[16] = {2, 0, 0x1F, 0x90, 127, 0, 0, 1}; // AF_INET 127.0.0.1:8080

} // namespace

PF_TraceSend volatile g_emptyTracer = EmptyTracer;
unsigned char g_payload[DUMP_BYTES];

bool LoadBenchDll(const std::string &path)
{
    for (int i = 0; i < DUMP_BYTES; i++)
        g_payload[i] = (unsigned char)(i * 7 + (i >> 8));
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module || BindTraceFunctions(module, &g_trace) != 0)
        return false;
    g_connect = g_trace.TraceConnect;
    g_send = g_trace.TraceSend;
    TRACE_ERROR_HANDLERS handlers = {RefusedError, KeepError};
    return g_trace.TraceSetErrorHandlers(&handlers) == 1;
}

void FailedConnect()
{
    g_connect(-1, SOCKET_HANDLE, g_loopback, sizeof(g_loopback));
}
