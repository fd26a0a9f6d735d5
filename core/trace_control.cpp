// The exports that open, nest, close and configure a trace. Nothing here
// touches a file while the library lock is held: names are resolved before
// the table is touched, and the started and stopped lines are written after.
#include "library_info.h"
#include "trace_file.h"
#include "trace_state.h"
#include "trace_writer.h"

namespace
{

// The architecture the library runs as: a 32-bit build says x86 also on a
// 64-bit system.
#ifdef _WIN64
#define TRACE_ARCHITECTURE "x64"
#else
#define TRACE_ARCHITECTURE "x86"
#endif

const char STARTED_FORMAT[] =
    "started %s 0x%04lX trace on %s Windows " TRACE_ARCHITECTURE "-%ld.%ld.%ld [%s]";
const char STOPPED_FORMAT[] = "stopped %s 0x%04lX trace on %s";

const char *ModeText(bool processMode)
{
    return processMode ? "process" : "thread";
}

DWORD StoredFlags(DWORD flags)
{
    return flags ? flags : TRACE_HEXDUMP;
}

void WriteStartedLine(TRACE_RECORD *record, bool processMode)
{
    TRACE_CALL_STATE call = {0, 0};
    if (!TraceLineWanted(record, &call, TRACE_KIND_TEXT))
        return;
    char timestamp[32];
    GetTimestampString(timestamp);
    char version[64];
    GetModuleVersionString(version);
    WINDOWS_VERSION windows = GetWindowsVersion();
    FormatTraceMessage(record, &call, TRACE_KIND_TEXT, STARTED_FORMAT, ModeText(processMode),
                       record->id, timestamp, windows.major, windows.minor, windows.build, version);
}

void WriteStoppedLine(TRACE_RECORD *record, bool processMode)
{
    TRACE_CALL_STATE call = {0, 0};
    if (!TraceLineWanted(record, &call, TRACE_KIND_TEXT))
        return;
    char timestamp[32];
    GetTimestampString(timestamp);
    FormatTraceMessage(record, &call, TRACE_KIND_TEXT, STOPPED_FORMAT, ModeText(processMode),
                       record->id, timestamp);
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
        if (!SetTraceFilePath(record, path) || !resolved)
            return START_FAILED; // no level added: no stop is owed for it
    }
    return NestTraceRecord(record, StoredFlags(flags)) ? START_DONE : START_AGAIN;
}

// A start for a key without a record. START_AGAIN when another thread
// created the key's record meanwhile.
START_OUTCOME CreateTraceStart(const char *fileName, DWORD flags, bool processMode, bool overwrite)
{
    char path[TRACE_PATH_ROOM];
    int resolved = ResolveTraceFileName(fileName, path);
    bool exists = false;
    TRACE_RECORD *record = InsertTraceRecord(&processMode, StoredFlags(flags), &exists);
    if (!record)
        return exists ? START_AGAIN : START_FAILED;
    // A refused name leaves the record without a file; it still owes a stop.
    resolved = SetTraceFilePath(record, path) && resolved;
    if (resolved && overwrite) {
        DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_READONLY))
            DeleteFileA(path);
    }
    if (resolved)
        WriteStartedLine(record, processMode);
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
    TRACE_RECORD *record = NULL;
    bool processMode = false;
    TRACE_STOP outcome = StopTraceRecord(&record, &processMode);
    if (outcome == TRACE_STOP_LAST) {
        // Writers still holding the record finish with it; the last one
        // frees it.
        WriteStoppedLine(record, processMode);
        SetTraceFilePath(record, "");
        ReleaseTraceRecord(record);
    }
    return outcome == TRACE_STOP_NONE ? 0 : 1;
}

extern "C" DWORD WINAPI TraceSetFlags(DWORD flags)
{
    flags &= ~TRACE_OVERWRITE;
    if (flags & TRACE_PROCESS) {
        flags &= ~TRACE_PROCESS;
        SwitchToProcessMode();
    }
    TRACE_RECORD *record = FindTraceRecord();
    if (!record)
        return 0;
    DWORD previous =
        (DWORD)InterlockedExchange((volatile LONG *)&record->flags, (LONG)StoredFlags(flags));
    ReleaseTraceRecord(record);
    return previous;
}

extern "C" DWORD WINAPI TraceGetFlags(void)
{
    TRACE_RECORD *record = FindTraceRecord();
    if (!record)
        return 0;
    DWORD flags = record->flags;
    ReleaseTraceRecord(record);
    return flags;
}

extern "C" int WINAPI TraceActiveCount(void)
{
    return TraceLiveCount();
}
