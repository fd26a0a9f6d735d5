// What the launcher and the hook agree on: the files beside each other in
// an architecture's folder, the settings the launcher writes into the new
// process before its first instruction, and the exit codes of a hook that
// could not start there.
#ifndef TRACELOG_RUN_HOOK_SETTINGS_H
#define TRACELOG_RUN_HOOK_SETTINGS_H

#include <windows.h>

// One folder per architecture ("x86", "x64") beside tracelog.exe holds all
// three.
#define TRACE_RUN_LAUNCHER_NAME L"Kestrelnode9.TraceRun.exe"
#define TRACE_HOOK_DLL_NAME L"Kestrelnode9.TraceHook.dll"
#define TRACE_LOG_DLL_NAME L"Kestrelnode9.TraceLog.dll"

// The hook's one entry, called by the start stub with the settings.
#define TRACE_HOOK_START_EXPORT "TraceHookStart"

// This build's architecture folder, and the other one's.
#ifdef _WIN64
#define TRACE_RUN_ARCHITECTURE "x64"
#define TRACE_RUN_OTHER_ARCHITECTURE "x86"
#else
#define TRACE_RUN_ARCHITECTURE "x86"
#define TRACE_RUN_OTHER_ARCHITECTURE "x64"
#endif

enum {
    HOOK_LOG_NAME_ROOM = 1024, // bytes, terminator included
    HOOK_PATH_ROOM = 1024      // characters, terminator included
};

// HOOK_SETTINGS.options
enum {
    HOOK_THREAD_TRACES = 0x1,  // one trace per thread, started at its first socket call
    HOOK_FOLLOW_CHILDREN = 0x2 // programs the program starts are traced too
};

typedef struct HOOK_SETTINGS {
    DWORD size;        // sizeof(HOOK_SETTINGS): launcher and hook of one build
    DWORD traceFlags;  // for TraceStart; TRACE_PROCESS unless HOOK_THREAD_TRACES
    DWORD options;
    HANDLE readyEvent; // the process's own handle, set once every hook is in place; or null
    char logName[HOOK_LOG_NAME_ROOM]; // as given to TraceStart; "" for the default
    WCHAR hookPath[HOOK_PATH_ROOM];   // the hook DLL, for the stub and for children
} HOOK_SETTINGS;

// TraceHookStart's result; the start stub ends the process with it when it
// is not HOOK_STARTED (the program's own code has not run by then).
typedef enum HOOK_START_RESULT {
    HOOK_STARTED = 0,
    HOOK_NOT_LOADED = 0xE0F70001, // LoadLibrary of the hook failed
    HOOK_BAD_SETTINGS,            // launcher and hook of different builds
    HOOK_NO_TRACE_DLL,            // the trace DLL is missing or incomplete
    HOOK_LOG_REFUSED,             // TraceStart refused the log name
    HOOK_NO_KERNEL_FUNCTIONS      // the loader functions to hook were not found
} HOOK_START_RESULT;

#endif
