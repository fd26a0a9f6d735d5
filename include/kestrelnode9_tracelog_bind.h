/*
 * Binding Kestrelnode9.TraceLog.dll at run time, every export by ordinal,
 * for callers that load it with LoadLibrary instead of linking an import
 * library:
 *
 *     TRACE_FUNCTIONS trace;
 *     HMODULE dll = LoadLibraryA("Kestrelnode9.TraceLog.dll");
 *     if (dll && BindTraceFunctions(dll, &trace) == 0)
 *         trace.TraceStart(NULL, TRACE_HEXDUMP);
 */
#ifndef KESTRELNODE9_TRACELOG_BIND_H
#define KESTRELNODE9_TRACELOG_BIND_H

#include "kestrelnode9_tracelog.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One member per export, named like it. */
typedef struct TRACE_FUNCTIONS {
#define KESTRELNODE9_TRACELOG_MEMBER(ordinal, name, constant, result, parameters) PF_##name name;
    KESTRELNODE9_TRACELOG_EXPORTS(KESTRELNODE9_TRACELOG_MEMBER)
#undef KESTRELNODE9_TRACELOG_MEMBER
} TRACE_FUNCTIONS;

/* Binds every export of module by ordinal. Returns how many are missing:
   0 when all were found (a missing one is left null). */
static inline int BindTraceFunctions(HMODULE module, TRACE_FUNCTIONS *functions)
{
    int missing = 0;
    FARPROC found;
#define KESTRELNODE9_TRACELOG_BIND(ordinal, name, constant, result, parameters) \
    found = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));                    \
    functions->name = (PF_##name)(void *)found;                                  \
    missing += found ? 0 : 1;
    KESTRELNODE9_TRACELOG_EXPORTS(KESTRELNODE9_TRACELOG_BIND)
#undef KESTRELNODE9_TRACELOG_BIND
    return missing;
}

#ifdef __cplusplus
}
#endif

#endif
