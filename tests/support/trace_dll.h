// The DLL as its real caller sees it: loaded with LoadLibraryA, every export
// bound by ordinal through the public bind header. The members are named
// like the exports (Dll().TraceStart(...)).
#ifndef TRACELOG_TEST_TRACE_DLL_H
#define TRACELOG_TEST_TRACE_DLL_H

#include "kestrelnode9_tracelog_bind.h"

// The file name of the DLL beside the test programs.
extern const char TRACE_DLL_NAME[];

struct TraceDll : TRACE_FUNCTIONS {
    HMODULE module = nullptr;

    TraceDll() : TRACE_FUNCTIONS() {}

    // Loads the DLL (next to the test program) and binds every export;
    // false when the DLL or any ordinal is missing.
    bool Load(const char *path = TRACE_DLL_NAME);
    void Unload();
};

// The process-wide instance that most tests share; loaded on first use.
TraceDll &Dll();

#endif
