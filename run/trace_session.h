// The hook's trace: Kestrelnode9.TraceLog.dll loaded from the hook's own
// folder and used as a networking library uses it. One process trace from
// the start to ExitProcess, or one trace per thread, each started at the
// thread's first socket call and stopped when the thread ends.
#ifndef TRACELOG_RUN_TRACE_SESSION_H
#define TRACELOG_RUN_TRACE_SESSION_H

#include "kestrelnode9_tracelog_bind.h"

// Loads and binds the trace DLL beside hook. False when it is missing or
// lacks an export.
bool LoadTraceDll(HMODULE hook);
HMODULE TraceDllModule();
const TRACE_FUNCTIONS *Tracers();

// The process trace starts now (false when TraceStart refuses the log
// name); thread traces start later with the same name and flags.
bool StartTraceSession(const char *logName, DWORD flags, bool threadTraces);
bool ThreadTraces();

// Before each tracer call: with thread traces, the calling thread's own
// trace, started once. The thread's error codes are left as they were.
void EnsureThreadTrace();

// ExitProcess: the process trace (or the calling thread's) stops before
// the process ends. Takes no lock of the hook's own, so another thread
// killed anywhere cannot hold up the exit.
void StopTraceBeforeExit();

// A thread is ending: its own trace stops.
void StopThreadTrace();

#endif
