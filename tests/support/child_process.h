// Test programs that start other programs or copies of themselves as child
// processes (extra writers of one log file, the demo, tracelog.exe) and wait
// for them.
#ifndef TRACELOG_TEST_CHILD_PROCESS_H
#define TRACELOG_TEST_CHILD_PROCESS_H

#include <windows.h>

#include <string>
#include <vector>

// The running program's full path, and the folder it is in (where the
// DLL, the demo and the other test programs are built).
std::string SelfPath();
std::string SelfFolder();

// Starts program with the given arguments; null on failure.
HANDLE StartProgram(const std::string &program, const std::string &arguments,
                    DWORD *processId = nullptr);

// Starts this program again with the given arguments; null on failure.
HANDLE StartChildProcess(const std::string &arguments, DWORD *processId = nullptr);

// Starts program with the given arguments (the command line is the quoted
// program, a space and arguments), its standard output written to a new
// file at outputPath and its standard error to one at errorPath, or to the
// output file when errorPath is empty; null on failure.
HANDLE StartProgramWithOutput(const std::string &program, const std::string &arguments,
                              const std::string &outputPath, const std::string &errorPath = "");

// Waits at most timeoutMs for a process, killing it when it runs longer,
// and closes its handle. Its exit code, or (DWORD)-1 when it was not
// started or did not end in time.
DWORD FinishProgram(HANDLE process, DWORD timeoutMs);

// Waits for every process, at most timeoutMs in all; kills the ones still
// running at the end and closes every handle. Returns true when each ended
// with exit code 0; failure names the others.
bool WaitChildProcesses(const std::vector<HANDLE> &processes, DWORD timeoutMs,
                        std::string *failure);

#endif
