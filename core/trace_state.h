// The library's traces: one record per thread, or one for the whole process
// in process mode, each found by its key (the thread or process id). The
// table of records, its lock and its counters are private to
// trace_state.cpp; every other file goes through the functions below.
#ifndef KESTRELNODE9_TRACE_STATE_H
#define KESTRELNODE9_TRACE_STATE_H

#include <windows.h>

#include "kestrelnode9_tracelog.h"
#include "file_name_rules.h"
#include "line_format.h"

struct LOG_QUEUE;

struct TRACE_RECORD {
    DWORD id;                  // the key: thread id, or process id in process mode
    HMODULE module;            // the host executable
    volatile DWORD flags;      // never 0
    volatile DWORD lastTick;   // tick of creation, then of the last text line written
    int refCount;              // TraceStart calls not yet matched by TraceStop (table's lock)
    volatile LONG holds;       // the table's hold, and one per call using the record
    CRITICAL_SECTION lock;     // guards filePath and queue
    LOG_QUEUE *volatile queue; // where its records wait for the file; null while it has none
    char moduleName[TRACE_MODULE_NAME_ROOM];
    char filePath[TRACE_PATH_ROOM];
};

void AttachTraceState();
void DetachTraceState();

namespace trace_state
{
// The number of live traces. Kept by trace_state.cpp alone; visible here
// only so that the tracers' first question costs a single load.
extern volatile LONG activeCount;
} // namespace trace_state

// Whether any trace is live: the tracers' first question, asked without a
// lock.
inline bool AnyTraceLive()
{
    return trace_state::activeCount > 0;
}

int TraceLiveCount();

bool ProcessModeOn();
void SwitchToProcessMode();

// The caller's key: the process id in process mode, else the thread id.
DWORD GetTraceKey();

// The caller's record, held, or null. Every record returned held by a
// function here must be given back with ReleaseTraceRecord; it stays valid
// until then, even when another thread stops the trace meanwhile.
TRACE_RECORD *FindTraceRecord();
void ReleaseTraceRecord(TRACE_RECORD *record);

// For a start: switches to process mode when asked (under the same lock as
// the key is looked up, so that a stop elsewhere can't come between), then
// returns the caller's record, held, or null when it has none.
TRACE_RECORD *FindStartRecord(bool processMode);

// A new record, without a file yet, for the caller's key (switching to
// process mode first when *processMode asks for it; on return it tells the
// mode the record was made in), returned held; null when the table is full,
// memory is short, or the key has a record already (*exists is then true).
TRACE_RECORD *InsertTraceRecord(bool *processMode, DWORD flags, bool *exists);

// One more nesting level for a held record, with new flags; false when the
// record has left the table meanwhile.
bool NestTraceRecord(TRACE_RECORD *record, DWORD flags);

enum TRACE_STOP { TRACE_STOP_NONE, TRACE_STOP_NESTED, TRACE_STOP_LAST };

// One nesting level less for the caller's record. The last one takes the
// record out of the table (ending process mode) and hands it to the caller,
// held, with the mode it ran in, for its stopped line.
TRACE_STOP StopTraceRecord(TRACE_RECORD **stopped, bool *processMode);

#endif
