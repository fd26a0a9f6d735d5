// The hook's stand-ins for the 24 traced Winsock functions: each calls the
// real function, untouched, then reports it to its tracer exactly as a
// networking library does, and returns what the real function returned.
// The socket error code and the last-error value the program reads
// afterwards are the ones the real call left: the trace DLL reads and puts
// them back through WSAGetLastError and WSASetLastError.
#ifndef TRACELOG_RUN_SOCKET_HOOKS_H
#define TRACELOG_RUN_SOCKET_HOOKS_H

#include <windows.h>

// Finds the real functions in ws2_32.dll when the program has loaded it
// (the hook never loads it itself) and gives the trace DLL its error
// handlers. True once they are known; cheap to call again.
bool FindSocketFunctions();
HMODULE SocketModule();

// The stand-in for one of the real functions, or null.
void *SocketReplacementFor(const void *address);

#endif
