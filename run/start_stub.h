// The machine code that runs in a new process in place of its program's
// entry point: it loads the hook, calls TraceHookStart with the settings,
// and then goes on to the real entry point with the registers, the flags
// and the thread's last-error value as they were. When the hook cannot
// start, it ends the process with the reason as exit code, before any of
// the program's own code has run.
//
// A new process's first thread starts in the system's process start
// routine with the program's entry point as its argument: in EAX on x86,
// in RCX on x64. The launcher replaces that register with the stub's
// address, so the stub runs after the loader has loaded and initialised
// the program's DLLs and before the program's own code.
#ifndef TRACELOG_RUN_START_STUB_H
#define TRACELOG_RUN_START_STUB_H

#include <windows.h>

// Addresses in the new process. kernel32.dll lies at the same address in
// every process of one architecture, so the launcher's own LoadLibraryW
// and ExitProcess are the new process's too.
struct START_STUB_PLAN {
    ULONG_PTR loadLibraryW;
    ULONG_PTR exitProcess;
    ULONG_PTR hookPath;    // the hook DLL's path (wide characters)
    DWORD startOffset;     // TraceHookStart from the hook's base
    ULONG_PTR settings;    // the HOOK_SETTINGS for TraceHookStart
    ULONG_PTR entryPoint;  // where the program would have started
};

enum { START_STUB_ROOM = 128 };

// The stub for this build's architecture into code; its length.
size_t BuildStartStub(const START_STUB_PLAN &plan, BYTE code[START_STUB_ROOM]);

#endif
