// What `tracelog run` and the launcher share about the process they start:
// it gets their standard handles, their console signals go to it, and its
// exit code becomes theirs.
#ifndef TRACELOG_RUN_CHILD_PROCESS_H
#define TRACELOG_RUN_CHILD_PROCESS_H

#include <windows.h>

#include <string>

// The running program's folder, with its trailing backslash.
std::wstring OwnFolder();

// Starts program with commandLine (its first word included), the caller's
// standard handles, environment and current folder. False with *failure
// (the system's message) when it could not be started.
bool StartChild(const std::wstring &program, const std::wstring &commandLine, DWORD creationFlags,
                PROCESS_INFORMATION *process, std::string *failure);

// Ctrl+C and Ctrl+Break are the child's to handle: the caller waits for
// it to end instead of ending first.
void LeaveConsoleSignalsToChild();

// Waits for the process to end and closes its handles; its exit code.
DWORD WaitForExitCode(const PROCESS_INFORMATION &process);

// The system's text for an error code, on one line.
std::string SystemMessage(DWORD error);

#endif
