// Test programs that start copies of themselves as child processes (extra
// writers of one log file) and wait for them.
#ifndef TRACELOG_TEST_CHILD_PROCESS_H
#define TRACELOG_TEST_CHILD_PROCESS_H

#include <windows.h>

#include <string>
#include <vector>

// The running program's full path.
std::string SelfPath();

// Starts program with the given arguments; null on failure.
HANDLE StartProgram(const std::string &program, const std::string &arguments,
                    DWORD *processId = nullptr);

// Starts this program again with the given arguments; null on failure.
HANDLE StartChildProcess(const std::string &arguments, DWORD *processId = nullptr);

// Waits for every process, at most timeoutMs in all; kills the ones still
// running at the end and closes every handle. Returns true when each ended
// with exit code 0; failure names the others.
bool WaitChildProcesses(const std::vector<HANDLE> &processes, DWORD timeoutMs,
                        std::string *failure);

#endif
