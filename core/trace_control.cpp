// The exports that open, nest, close and configure a trace.
#include "trace_file.h"
#include "trace_state.h"
#include "trace_writer.h"

#include "ascii_case.h"
#include "text_format.h"
#include "writer_lock.h"

namespace
{

const char *ModeText()
{
    return g_trace.processMode ? "process" : "thread";
}

DWORD StoredFlags(DWORD flags)
{
    return flags ? flags : TRACE_HEXDUMP;
}

// The host program's name as the lines show it: the executable's base name
// without its extension, in upper case; the key in hexadecimal when the
// name can't be had.
void FillModuleName(TRACE_RECORD *record)
{
    char path[MAX_PATH + 1];
    DWORD length = record->module ? GetModuleFileNameA(record->module, path, MAX_PATH) : 0;
    if (length == 0 || length >= MAX_PATH) {
        FormatText(record->moduleName, sizeof(record->moduleName), "%08X",
                   (unsigned int)record->id);
        return;
    }
    path[length] = '\0';
    const char *base = path;
    for (const char *p = path; *p; p++) {
        if (*p == '\\')
            base = p + 1;
    }
    char name[MAX_PATH + 1];
    CopyText(name, sizeof(name), base);
    char *dot = NULL;
    for (char *p = name; *p; p++) {
        if (*p == '.')
            dot = p;
    }
    if (dot)
        *dot = '\0';
    CopyText(record->moduleName, sizeof(record->moduleName), name);
    for (char *p = record->moduleName; *p; p++)
        *p = AsciiUpper(*p);
}

const char STARTED_FORMAT[] = "started %s 0x%04lX trace on %s Windows x86-%ld.%ld.%ld [%s]";
const char STOPPED_FORMAT[] = "stopped %s 0x%04lX trace on %s";

// The started or stopped line. Written without the library lock: a slow or
// contended log file delays only the caller that writes to it.
void WriteStateLine(TRACE_RECORD *record, const char *mode, bool started)
{
    char timestamp[32];
    GetTimestampString(timestamp);
    TRACE_CALL_STATE call = {0, 0};
    if (started) {
        char version[64];
        GetModuleVersionString(version);
        FormatTraceMessage(record, &call, 0, STARTED_FORMAT, mode, record->id, timestamp,
                           g_trace.windowsVersion.dwMajorVersion,
                           g_trace.windowsVersion.dwMinorVersion,
                           g_trace.windowsVersion.dwBuildNumber, version);
    } else {
        FormatTraceMessage(record, &call, 0, STOPPED_FORMAT, mode, record->id, timestamp);
    }
}

// A new record for key in the first free slot, with a hold for the caller
// besides the table's; null when the table is full or memory is short. The
// caller holds the library lock.
TRACE_RECORD *CreateTraceRecordLocked(DWORD key, DWORD flags, const char *path)
{
    int slot = 0;
    for (; slot < g_trace.slotCount && g_trace.records[slot]; slot++) {
    }
    if (slot == g_trace.slotCount) {
        if (g_trace.slotCount == TRACE_MAX_RECORDS)
            return NULL;
        g_trace.slotCount++;
    }
    // Before the first record exists, so that every writer finds it ready.
    AttachWriterLocks();
    TRACE_RECORD *record = (TRACE_RECORD *)LocalAlloc(LPTR, sizeof(TRACE_RECORD));
    if (!record)
        return NULL;
    InitializeCriticalSection(&record->lock);
    // Held for a fraction of a microsecond: a short spin is cheaper than a
    // sleep and a wake-up.
    InitializeCriticalSectionAndSpinCount(&record->queueLock, 1000);
    record->users = 2; // the table's hold and the caller's
    record->id = key;
    record->flags = StoredFlags(flags);
    record->lastTick = GetTickCount();
    record->refCount = 1;
    record->module = GetModuleHandleA(NULL);
    FillModuleName(record);
    CopyText(record->filePath, sizeof(record->filePath), path);
    g_trace.slotKeys[slot] = key;
    g_trace.records[slot] = record;
    IndexRecordSlot(slot);
    InterlockedIncrement(&g_trace.activeCount);
    return record;
}

// The key a start is for. A start that asks for process mode switches to
// it under the same lock as it looks the key up, so that a stop on another
// thread (which ends process mode) can't come in between.
DWORD StartKeyLocked(bool processMode)
{
    if (processMode)
        InterlockedExchange(&g_trace.processMode, 1);
    return GetTraceKey();
}

// The record a start finds for its key, with a hold, or null.
TRACE_RECORD *FindStartRecord(bool processMode)
{
    EnterCriticalSection(&g_trace.lock);
    int slot = FindRecordSlot(StartKeyLocked(processMode));
    TRACE_RECORD *record = slot >= 0 ? g_trace.records[slot] : NULL;
    if (record)
        InterlockedIncrement(&record->users);
    LeaveCriticalSection(&g_trace.lock);
    return record;
}

bool RecordIsLiveLocked(const TRACE_RECORD *record)
{
    int slot = FindRecordSlot(record->id);
    return slot >= 0 && g_trace.records[slot] == record;
}

enum START_OUTCOME { START_FAILED, START_DONE, START_AGAIN };

// A start for a key that has a record: a new name, if one is given, then one
// more nesting level. START_AGAIN when another thread stopped the trace
// meanwhile.
START_OUTCOME NestTraceStart(TRACE_RECORD *record, const char *fileName, DWORD flags)
{
    if (fileName && fileName[0]) {
        char path[TRACE_PATH_ROOM];
        int resolved = ResolveTraceFileName(fileName, path);
        SetTraceFilePath(record, path);
        if (!resolved)
            return START_FAILED; // no level added: no stop is owed for it
    }
    EnterCriticalSection(&g_trace.lock);
    bool live = RecordIsLiveLocked(record);
    if (live) {
        record->refCount++;
        record->flags = StoredFlags(flags);
    }
    LeaveCriticalSection(&g_trace.lock);
    return live ? START_DONE : START_AGAIN;
}

// A start for a key without a record. The name is resolved before the
// table is touched; START_AGAIN when another thread created the key's
// record meanwhile.
START_OUTCOME CreateTraceStart(const char *fileName, DWORD flags, bool processMode, bool overwrite)
{
    char path[TRACE_PATH_ROOM];
    int resolved = ResolveTraceFileName(fileName, path);
    EnterCriticalSection(&g_trace.lock);
    DWORD key = StartKeyLocked(processMode);
    if (FindRecordSlot(key) >= 0) {
        LeaveCriticalSection(&g_trace.lock);
        return START_AGAIN;
    }
    TRACE_RECORD *record = CreateTraceRecordLocked(key, flags, path);
    const char *mode = ModeText();
    LeaveCriticalSection(&g_trace.lock);
    if (!record)
        return START_FAILED;
    // A refused name leaves the record without a file; it still owes a stop.
    if (resolved && overwrite) {
        DWORD attributes = GetFileAttributesA(record->filePath);
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY))
            DeleteFileA(record->filePath);
    }
    if (resolved)
        WriteStateLine(record, mode, true);
    ReleaseTraceRecord(record);
    return resolved ? START_DONE : START_FAILED;
}

} // namespace

extern "C" int WINAPI TraceStart(const char *fileName, DWORD flags)
{
    bool overwrite = (flags & TRACE_OVERWRITE) != 0;
    bool processMode = (flags & TRACE_PROCESS) != 0;
    flags &= ~(TRACE_OVERWRITE | TRACE_PROCESS);
    for (;;) {
        TRACE_RECORD *record = FindStartRecord(processMode);
        START_OUTCOME outcome = record ? NestTraceStart(record, fileName, flags)
                                       : CreateTraceStart(fileName, flags, processMode, overwrite);
        ReleaseTraceRecord(record);
        if (outcome != START_AGAIN)
            return outcome == START_DONE ? 1 : 0;
    }
}

extern "C" int WINAPI TraceStop(void)
{
    EnterCriticalSection(&g_trace.lock);
    int slot = FindRecordSlot(GetTraceKey());
    if (slot < 0) {
        LeaveCriticalSection(&g_trace.lock);
        return 0;
    }
    TRACE_RECORD *record = g_trace.records[slot];
    if (--record->refCount > 0) {
        LeaveCriticalSection(&g_trace.lock);
        return 1;
    }
    const char *mode = ModeText();
    if (InterlockedDecrement(&g_trace.activeCount) == 0)
        g_trace.slotCount = 0;
    UnindexRecordSlot(slot);
    g_trace.records[slot] = NULL;
    InterlockedExchange(&g_trace.processMode, 0);
    LeaveCriticalSection(&g_trace.lock);
    // The table's hold is ours now: writers still holding the record finish
    // with it, and the last one frees it.
    WriteStateLine(record, mode, false);
    ReleaseTraceRecord(record);
    return 1;
}

extern "C" DWORD WINAPI TraceSetFlags(DWORD flags)
{
    flags &= ~TRACE_OVERWRITE;
    if (flags & TRACE_PROCESS) {
        flags &= ~TRACE_PROCESS;
        InterlockedExchange(&g_trace.processMode, 1);
    }
    TRACE_RECORD *record = AcquireTraceRecord();
    if (!record)
        return 0;
    DWORD previous = InterlockedExchange((volatile LONG *)&record->flags, (LONG)StoredFlags(flags));
    ReleaseTraceRecord(record);
    return previous;
}

extern "C" DWORD WINAPI TraceGetFlags(void)
{
    TRACE_RECORD *record = AcquireTraceRecord();
    if (!record)
        return 0;
    DWORD flags = record->flags;
    ReleaseTraceRecord(record);
    return flags;
}

extern "C" int WINAPI TraceActiveCount(void)
{
    return g_trace.activeCount;
}
