// How the hook keeps up with the program: stand-ins for GetProcAddress
// (which hands out the socket stand-ins instead of the real functions),
// the LoadLibrary functions (a DLL loaded later gets its imports swapped
// too) and ExitProcess (the trace stops before the process ends).
#ifndef TRACELOG_RUN_LOADER_HOOKS_H
#define TRACELOG_RUN_LOADER_HOOKS_H

#include <windows.h>

// Finds the real loader functions; false when one is missing. hook and
// the trace DLL are never patched: their calls go to the real functions.
bool FindLoaderFunctions(HMODULE hook);

// Swaps every import of a hooked function, in every loaded module, for
// its stand-in: at the start and after each load.
void HookLoadedModules();

#endif
