#include "trace_state.h"

#include "key_index.h"
#include "library_info.h"

namespace
{

struct TRACE_TABLE {
    CRITICAL_SECTION lock; // guards everything below but the counters' reads
    volatile LONG processMode;
    int slotCount; // slots in use so far; 0 again when the last record goes
    TRACE_RECORD *records[TRACE_MAX_RECORDS];
    KEY_INDEX keys;
};

TRACE_TABLE g_table;

void HoldTraceRecord(TRACE_RECORD *record)
{
    InterlockedIncrement(&record->holds);
}

// The live slot of the caller's key, or -1. Under the lock.
int FindCallerSlot(bool processMode)
{
    if (processMode)
        SwitchToProcessMode();
    return FindKeySlot(&g_table.keys, GetTraceKey());
}

TRACE_RECORD *NewTraceRecord(DWORD key, DWORD flags)
{
    TRACE_RECORD *record = (TRACE_RECORD *)LocalAlloc(LPTR, sizeof(TRACE_RECORD));
    if (!record)
        return NULL;
    // Every record written takes it for a moment, on every thread of a
    // process trace: a short spin is cheaper than a sleep and a wake-up.
    InitializeCriticalSectionAndSpinCount(&record->lock, 1000);
    record->holds = 1; // the table's
    record->id = key;
    record->flags = flags;
    record->lastTick = GetTickCount();
    record->refCount = 1;
    record->module = GetModuleHandleA(NULL);
    GetHostProgramName(record->module, key, record->moduleName);
    return record;
}

} // namespace

volatile LONG trace_state::activeCount;

void AttachTraceState()
{
    InitializeCriticalSection(&g_table.lock);
}

void DetachTraceState()
{
    // Records still alive are abandoned: the host is unloading us, and other
    // threads may be gone without having stopped their traces.
    DeleteCriticalSection(&g_table.lock);
}

int TraceLiveCount()
{
    return trace_state::activeCount;
}

bool ProcessModeOn()
{
    return g_table.processMode != 0;
}

void SwitchToProcessMode()
{
    InterlockedExchange(&g_table.processMode, 1);
}

DWORD GetTraceKey()
{
    return g_table.processMode ? GetCurrentProcessId() : GetCurrentThreadId();
}

TRACE_RECORD *FindTraceRecord()
{
    return FindStartRecord(false);
}

void ReleaseTraceRecord(TRACE_RECORD *record)
{
    if (record && InterlockedDecrement(&record->holds) == 0) {
        DeleteCriticalSection(&record->lock);
        LocalFree(record);
    }
}

TRACE_RECORD *FindStartRecord(bool processMode)
{
    EnterCriticalSection(&g_table.lock);
    int slot = FindCallerSlot(processMode);
    TRACE_RECORD *record = slot >= 0 ? g_table.records[slot] : NULL;
    if (record)
        HoldTraceRecord(record);
    LeaveCriticalSection(&g_table.lock);
    return record;
}

TRACE_RECORD *InsertTraceRecord(bool *processMode, DWORD flags, bool *exists)
{
    TRACE_RECORD *record = NULL;
    EnterCriticalSection(&g_table.lock);
    *exists = FindCallerSlot(*processMode) >= 0;
    *processMode = ProcessModeOn();
    int slot = 0;
    while (slot < g_table.slotCount && g_table.records[slot])
        slot++;
    // A slot beyond the ones in use is claimed before the record is made,
    // and stays claimed even when no record comes of it.
    bool room = !*exists && (slot < g_table.slotCount || g_table.slotCount < TRACE_MAX_RECORDS);
    if (room && slot == g_table.slotCount)
        g_table.slotCount++;
    if (room)
        record = NewTraceRecord(GetTraceKey(), flags);
    if (record) {
        HoldTraceRecord(record); // the caller's
        g_table.records[slot] = record;
        IndexKeySlot(&g_table.keys, slot, record->id);
        InterlockedIncrement(&trace_state::activeCount);
    }
    LeaveCriticalSection(&g_table.lock);
    return record;
}

bool NestTraceRecord(TRACE_RECORD *record, DWORD flags)
{
    EnterCriticalSection(&g_table.lock);
    int slot = FindKeySlot(&g_table.keys, record->id);
    bool live = slot >= 0 && g_table.records[slot] == record;
    if (live) {
        record->refCount++;
        record->flags = flags;
    }
    LeaveCriticalSection(&g_table.lock);
    return live;
}

TRACE_STOP StopTraceRecord(TRACE_RECORD **stopped, bool *processMode)
{
    TRACE_STOP outcome = TRACE_STOP_NONE;
    EnterCriticalSection(&g_table.lock);
    int slot = FindCallerSlot(false);
    if (slot >= 0) {
        TRACE_RECORD *record = g_table.records[slot];
        outcome = --record->refCount > 0 ? TRACE_STOP_NESTED : TRACE_STOP_LAST;
        if (outcome == TRACE_STOP_LAST) {
            *processMode = ProcessModeOn();
            *stopped = record; // with the table's hold
            if (InterlockedDecrement(&trace_state::activeCount) == 0)
                g_table.slotCount = 0;
            UnindexKeySlot(&g_table.keys, slot);
            g_table.records[slot] = NULL;
            InterlockedExchange(&g_table.processMode, 0);
        }
    }
    LeaveCriticalSection(&g_table.lock);
    return outcome;
}
