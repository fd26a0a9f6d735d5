// Where a trace's log file is: the caller's name resolved against the
// documents folder or the current directory, with names that are programs,
// libraries, devices, directories, system or read-only files refused.
#ifndef KESTRELNODE9_TRACE_FILE_H
#define KESTRELNODE9_TRACE_FILE_H

#include "trace_state.h"

// Resolves fileName (null or empty: the default file) into the path of a
// log file; 0, with path empty, when the name is refused. Asks the file
// system, so it is never called under the library lock.
int ResolveTraceFileName(const char *fileName, char (&path)[TRACE_PATH_ROOM]);

// Gives the record a resolved path, or none when path is empty, in one
// step: threads sharing the record in process mode never find it half set.
// False, leaving the record without a file, when memory is short.
bool SetTraceFilePath(TRACE_RECORD *record, const char *path);

#endif
