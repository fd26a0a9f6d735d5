// Putting the hook into a process that was created suspended and has not
// run yet, of this build's architecture: by the launcher, and by the hook
// itself for the programs a traced program starts.
#ifndef TRACELOG_RUN_HOOK_PLACEMENT_H
#define TRACELOG_RUN_HOOK_PLACEMENT_H

#include "hook_settings.h"

// Where TraceHookStart lies in the hook DLL, from the DLL's base: the same
// in every process the DLL loads into. Loads the DLL here to find it; 0
// when it cannot be loaded or lacks the export.
DWORD HookStartOffset(const wchar_t *hookPath);

// Whether the process runs as this build's architecture (a 32-bit process
// on 64-bit Windows is an x86 one).
bool OfThisArchitecture(HANDLE process);

// Writes the settings and the start stub into the process and points its
// first thread at the stub; the thread stays suspended. readyEvent, one of
// the caller's events or null, is given to the process and set by the hook
// once it is in place. Null when all went well, else the step that failed
// (GetLastError says why).
const char *PlaceHook(HANDLE process, HANDLE thread, const HOOK_SETTINGS &settings,
                      DWORD startOffset, HANDLE readyEvent);

#endif
