// The DLL under test, bound by ordinal as its real caller binds it, and the
// inputs the figures hand to it.
#ifndef TRACE_BENCH_BENCH_DLL_H
#define TRACE_BENCH_BENCH_DLL_H

#include <string>

#include "kestrelnode9_tracelog_bind.h"

extern TRACE_FUNCTIONS g_trace;

// The timed calls go through pointers that are read anew for every call, on
// both sides of a ratio, so the compiler can neither inline nor hoist them.
extern PF_TraceConnect volatile g_connect;
extern PF_TraceSend volatile g_send;
extern PF_TraceSend volatile g_emptyTracer; // an empty function of the same shape

const INT_PTR SOCKET_HANDLE = 0x1A4;
const int DUMP_BYTES = 65536;
extern unsigned char g_payload[DUMP_BYTES];

// Loads and binds the DLL at path, and installs a socket layer whose every
// failed call is "refused". False when the DLL or an export is missing.
bool LoadBenchDll(const std::string &path);

// A refused connect: one ERR line.
void FailedConnect();

#endif
