// What the library knows of itself and its host, for the started and
// stopped lines: the Windows version captured at load, the library's own
// file version, the host program's name and the local time.
#ifndef KESTRELNODE9_LIBRARY_INFO_H
#define KESTRELNODE9_LIBRARY_INFO_H

#include <windows.h>

#include "line_format.h"

// At load: the Windows version, the library's own module, the C runtime's
// time zone (so that a host's TZ setting is honoured). At unload: forgets
// the module.
void AttachLibraryInfo(HMODULE self);
void DetachLibraryInfo();

struct WINDOWS_VERSION {
    DWORD major;
    DWORD minor;
    DWORD build;
};
// 0.0.0 when the system would not tell.
WINDOWS_VERSION GetWindowsVersion();

// The library's file version as "9.5.9530.3421", read from its version
// resource at the first call that can read it; empty when it can't be read.
void GetModuleVersionString(char out[64]);

// The local date and time as "MM-DD-YYYY HH:MM:SS".
void GetTimestampString(char out[32]);

// The host program's name as every line shows it: the executable's base
// name without its extension, in upper case (worked out once); the key in
// hexadecimal when the executable's name can't be had.
void GetHostProgramName(HMODULE host, DWORD key, char (&out)[TRACE_MODULE_NAME_ROOM]);

#endif
