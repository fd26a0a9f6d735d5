// The 24 traced Winsock functions, once: name, result type, parameters,
// the arguments passed on, the tracer, and what the tracer gets (the
// result first, then the call's own arguments, as a networking library
// passes them). The hook's wrappers, its table of real functions and its
// table of swaps all come from this list.
#ifndef TRACELOG_RUN_HOOKED_SOCKET_CALLS_H
#define TRACELOG_RUN_HOOKED_SOCKET_CALLS_H

#include <winsock2.h>
#include <ws2tcpip.h>

#define HOOKED_SOCKET_CALLS(X)                                                                   \
    X(accept, SOCKET, (SOCKET s, struct sockaddr *addr, int *addrlen), (s, addr, addrlen),       \
      TraceAccept, ((INT_PTR)result, (INT_PTR)s, addr, addrlen))                                 \
    X(bind, int, (SOCKET s, const struct sockaddr *name, int namelen), (s, name, namelen),       \
      TraceBind, (result, (INT_PTR)s, name, namelen))                                            \
    X(closesocket, int, (SOCKET s), (s), TraceCloseSocket, (result, (INT_PTR)s))                 \
    X(connect, int, (SOCKET s, const struct sockaddr *name, int namelen), (s, name, namelen),    \
      TraceConnect, (result, (INT_PTR)s, name, namelen))                                         \
    X(getaddrinfo, int,                                                                          \
      (PCSTR node, PCSTR service, const ADDRINFOA *hints, PADDRINFOA *list),                     \
      (node, service, hints, list), TraceGetAddrInfo, (result, node, service, hints, list))      \
    X(gethostname, int, (char *name, int namelen), (name, namelen), TraceGetHostName,            \
      (result, name, namelen))                                                                   \
    X(getnameinfo, int,                                                                          \
      (const SOCKADDR *sa, socklen_t salen, PCHAR host, DWORD hostlen, PCHAR serv,               \
       DWORD servlen, INT flags),                                                                \
      (sa, salen, host, hostlen, serv, servlen, flags), TraceGetNameInfo,                        \
      (result, sa, salen, host, hostlen, serv, servlen, flags))                                  \
    X(getpeername, int, (SOCKET s, struct sockaddr *name, int *namelen), (s, name, namelen),     \
      TraceGetPeerName, (result, (INT_PTR)s, name, namelen))                                     \
    X(getsockname, int, (SOCKET s, struct sockaddr *name, int *namelen), (s, name, namelen),     \
      TraceGetSockName, (result, (INT_PTR)s, name, namelen))                                     \
    X(getsockopt, int, (SOCKET s, int level, int optname, char *optval, int *optlen),            \
      (s, level, optname, optval, optlen), TraceGetSockOpt,                                      \
      (result, (INT_PTR)s, level, optname, optval, optlen))                                      \
    X(ioctlsocket, int, (SOCKET s, long cmd, u_long *argp), (s, cmd, argp), TraceIoctlSocket,    \
      (result, (INT_PTR)s, cmd, argp))                                                           \
    X(listen, int, (SOCKET s, int backlog), (s, backlog), TraceListen,                           \
      (result, (INT_PTR)s, backlog))                                                             \
    X(recv, int, (SOCKET s, char *buf, int len, int flags), (s, buf, len, flags), TraceRecv,     \
      (result, (INT_PTR)s, buf, len, flags))                                                     \
    X(recvfrom, int,                                                                             \
      (SOCKET s, char *buf, int len, int flags, struct sockaddr *from, int *fromlen),            \
      (s, buf, len, flags, from, fromlen), TraceRecvFrom,                                        \
      (result, (INT_PTR)s, buf, len, flags, from, fromlen))                                      \
    X(select, int,                                                                               \
      (int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds,                           \
       const struct timeval *timeout),                                                           \
      (nfds, readfds, writefds, exceptfds, timeout), TraceSelect,                                \
      (result, nfds, readfds, writefds, exceptfds, timeout))                                     \
    X(send, int, (SOCKET s, const char *buf, int len, int flags), (s, buf, len, flags),          \
      TraceSend, (result, (INT_PTR)s, buf, len, flags))                                          \
    X(sendto, int,                                                                               \
      (SOCKET s, const char *buf, int len, int flags, const struct sockaddr *to, int tolen),     \
      (s, buf, len, flags, to, tolen), TraceSendTo,                                              \
      (result, (INT_PTR)s, buf, len, flags, to, tolen))                                          \
    X(setsockopt, int, (SOCKET s, int level, int optname, const char *optval, int optlen),       \
      (s, level, optname, optval, optlen), TraceSetSockOpt,                                      \
      (result, (INT_PTR)s, level, optname, optval, optlen))                                      \
    X(shutdown, int, (SOCKET s, int how), (s, how), TraceShutdown, (result, (INT_PTR)s, how))    \
    X(socket, SOCKET, (int af, int type, int protocol), (af, type, protocol), TraceSocket,       \
      ((INT_PTR)result, af, type, protocol))                                                     \
    X(WSAAccept, SOCKET,                                                                         \
      (SOCKET s, struct sockaddr *addr, LPINT addrlen, LPCONDITIONPROC condition,                \
       DWORD_PTR callbackData),                                                                  \
      (s, addr, addrlen, condition, callbackData), TraceWSAAccept,                               \
      ((INT_PTR)result, (INT_PTR)s, addr, addrlen, (const void *)condition, callbackData))       \
    X(WSAAsyncSelect, int, (SOCKET s, HWND window, u_int message, long events),                  \
      (s, window, message, events), TraceWSAAsyncSelect,                                         \
      (result, (INT_PTR)s, window, message, events))                                             \
    X(WSAEnumNetworkEvents, int, (SOCKET s, WSAEVENT event, LPWSANETWORKEVENTS events),          \
      (s, event, events), TraceWSAEnumNetworkEvents, (result, (INT_PTR)s, event, events))        \
    X(WSAEventSelect, int, (SOCKET s, WSAEVENT event, long networkEvents),                       \
      (s, event, networkEvents), TraceWSAEventSelect, (result, (INT_PTR)s, event, networkEvents))

#endif
