// Traced Winsock: the Winsock calls a program makes, each reported to
// Kestrelnode9.TraceLog.dll right after it returns. Copy this header and
// traced_winsock.cpp into your program and call the Traced* functions where
// it called Winsock:
//
//     TRACE_FUNCTIONS trace;
//     HMODULE dll = LoadLibraryA("Kestrelnode9.TraceLog.dll");
//     if (dll && BindTraceFunctions(dll, &trace) == 0)
//         UseTraceFunctions(&trace);
//     TRACE_ERROR_HANDLERS handlers = {WSAGetLastError, WSASetLastError};
//     trace.TraceSetErrorHandlers(&handlers);
//     trace.TraceStart(NULL, TRACE_HEXDUMP);
//     SOCKET s = TracedSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
//     ...
//     trace.TraceStop();
//
// Each function returns what the Winsock function returned, and leaves the
// thread's socket error code as that function left it.
#ifndef TRACED_WINSOCK_H
#define TRACED_WINSOCK_H

#include <winsock2.h>
#include <ws2tcpip.h>

#include "kestrelnode9_tracelog_bind.h"

// The tracers the calls are reported to, bound once before the first call
// and kept for the life of the program. Until then, or after null, the calls
// are reported to nobody.
void UseTraceFunctions(const TRACE_FUNCTIONS *trace);

SOCKET TracedSocket(int af, int type, int protocol);
int TracedBind(SOCKET s, const sockaddr *name, int namelen);
int TracedListen(SOCKET s, int backlog);
int TracedConnect(SOCKET s, const sockaddr *name, int namelen);
SOCKET TracedAccept(SOCKET s, sockaddr *addr, int *addrlen);
SOCKET TracedWSAAccept(SOCKET s, sockaddr *addr, int *addrlen, LPCONDITIONPROC condition,
                       DWORD_PTR callbackData);
int TracedSend(SOCKET s, const char *buf, int len, int flags);
int TracedRecv(SOCKET s, char *buf, int len, int flags);
int TracedSendTo(SOCKET s, const char *buf, int len, int flags, const sockaddr *to, int tolen);
int TracedRecvFrom(SOCKET s, char *buf, int len, int flags, sockaddr *from, int *fromlen);
int TracedShutdown(SOCKET s, int how);
int TracedCloseSocket(SOCKET s);
int TracedGetAddrInfo(const char *node, const char *service, const addrinfo *hints,
                      addrinfo **list);
int TracedGetNameInfo(const sockaddr *sa, int salen, char *host, DWORD hostlen, char *serv,
                      DWORD servlen, int flags);
int TracedGetHostName(char *name, int namelen);
int TracedGetSockName(SOCKET s, sockaddr *name, int *namelen);
int TracedGetPeerName(SOCKET s, sockaddr *name, int *namelen);
int TracedGetSockOpt(SOCKET s, int level, int optname, char *optval, int *optlen);
int TracedSetSockOpt(SOCKET s, int level, int optname, const char *optval, int optlen);
int TracedIoctlSocket(SOCKET s, long cmd, u_long *argp);
int TracedSelect(int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds, timeval *timeout);
int TracedWSAEventSelect(SOCKET s, WSAEVENT event, long networkEvents);
int TracedWSAEnumNetworkEvents(SOCKET s, WSAEVENT event, WSANETWORKEVENTS *events);
int TracedWSAAsyncSelect(SOCKET s, HWND window, unsigned int message, long events);

#endif
