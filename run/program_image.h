// The program to run: found as a command prompt finds it, and its
// architecture read from its PE header before anything is started.
#ifndef TRACELOG_RUN_PROGRAM_IMAGE_H
#define TRACELOG_RUN_PROGRAM_IMAGE_H

#include <string>

enum PROGRAM_KIND {
    PROGRAM_X86,
    PROGRAM_X64,
    PROGRAM_MISSING,        // no such file
    PROGRAM_UNREADABLE,     // the file could not be read
    PROGRAM_NOT_WINDOWS,    // not a Windows program (no PE header, or a DLL)
    PROGRAM_OTHER_MACHINE   // a Windows program for another processor
};

// An existing file, not a folder.
bool IsFile(const std::wstring &path);

// The program's full path: a name with a folder as given (".exe" added
// when it has no extension and the name alone is no file), a bare name in
// the current folder, then along PATH. False when there is no such file.
bool FindProgram(const std::wstring &name, std::wstring *path);

PROGRAM_KIND ReadProgramKind(const std::wstring &path);

// "x86" or "x64", the name of the architecture's folder; null for others.
const char *ArchitectureFolder(PROGRAM_KIND kind);

// What is wrong with a program of that kind, for "tracelog run: PROGRAM ...".
const char *ProgramKindProblem(PROGRAM_KIND kind);

#endif
