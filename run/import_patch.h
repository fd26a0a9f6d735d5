// Imports redirected in place: every import table of every module loaded
// in the process (the program, its DLLs, and DLLs loaded later), entry by
// entry. An entry is replaced when the address it holds has a replacement,
// so an import by name, by ordinal or through a forwarder (wsock32.dll to
// ws2_32.dll) is caught alike: they all hold the same address.
#ifndef TRACELOG_RUN_IMPORT_PATCH_H
#define TRACELOG_RUN_IMPORT_PATCH_H

#include <windows.h>

// The replacement for a function's address, or null to leave it.
typedef void *(*REPLACEMENT_LOOKUP)(const void *address);

// Walks every loaded module but the ones in skip (null entries are
// ignored), its imports and its delay-load imports, while the loader's
// lock keeps modules from loading or unloading meanwhile.
void PatchLoadedModules(REPLACEMENT_LOOKUP lookup, const HMODULE *skip, size_t skipCount);

#endif
