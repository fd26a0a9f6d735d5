// The bench's scratch folder and the file operations its figures use.
#ifndef TRACE_BENCH_SCRATCH_H
#define TRACE_BENCH_SCRATCH_H

#include <windows.h>

#include <string>

// The program's folder, with a trailing backslash.
std::string ProgramFolder();

// Makes the scratch folder "bench-scratch" inside folder (the program's
// folder when empty); RemoveScratch removes it with the files left in it.
void MakeScratch(const std::string &folder);
void RemoveScratch();

// A path in the scratch folder.
std::string Scratch(const char *name);

ULONGLONG FileSize(const std::string &path);

// The last length bytes of the file.
std::string ReadTail(const std::string &path, DWORD length);

// The floor of one record: what the platform must do to append it.
void AppendOnce(const char *path, const void *bytes, DWORD length);

#endif
