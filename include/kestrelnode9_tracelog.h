/*
 * Kestrelnode9.TraceLog.dll: plain-text trace of Windows Sockets calls.
 *
 * A networking library installs its socket error getter and setter with
 * TraceSetErrorHandlers, starts a trace with TraceStart, reports each socket
 * call to the matching tracer (result first, then the call's own arguments)
 * and ends the trace with TraceStop. Every export uses __stdcall and is
 * bound by ordinal (only DllGetVersion also has a name); the TRACE_ORD_*
 * values below are those ordinals, for callers that use LoadLibrary and
 * GetProcAddress(module, MAKEINTRESOURCEA(ordinal)).
 */
#ifndef KESTRELNODE9_TRACELOG_H
#define KESTRELNODE9_TRACELOG_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Trace flags (TraceStart, TraceSetFlags, TraceGetFlags). */
#define TRACE_ERRORS    0x00000001u /* only failed calls (not warnings) */
#define TRACE_WARNINGS  0x00000002u /* failed calls, warnings included */
#define TRACE_HEXDUMP   0x00000004u /* dumps of transferred data; the default */
#define TRACE_OVERWRITE 0x00000008u /* TraceStart: delete the old log first */
#define TRACE_PROCESS   0x00001000u /* one trace for the whole process */
#define TRACE_SUSPEND   0x10000000u /* accept records but write nothing */

/* Record kinds for TraceWrite. */
#define TRACE_KIND_TEXT 0x00000000u
#define TRACE_KIND_DUMP TRACE_HEXDUMP
#define TRACE_KIND_CALL 0x80000000u

#define TRACE_MAX_RECORDS 256

/* The two socket error callbacks, shaped like WSAGetLastError and
   WSASetLastError. Either may be null. */
typedef struct TRACE_ERROR_HANDLERS {
    int (WINAPI *pfnGetLastError)(void);
    void (WINAPI *pfnSetLastError)(int error);
} TRACE_ERROR_HANDLERS;

/* Every export, once: its ordinal, its name, the suffix of its TRACE_ORD_*
   constant, its result and its parameters. The declarations, the ordinals
   and the PF_* function pointer types below come from this list, and so
   does the export definition the DLL is linked with. Only DllGetVersion is
   also exported by name. */
#define KESTRELNODE9_TRACELOG_EXPORTS(X) \
    X(1, DllGetVersion, DLLGETVERSION, HRESULT, (void *info)) \
    X(2, TraceStop, STOP, int, (void)) \
    X(3, TraceStart, START, int, (const char *fileName, DWORD flags)) \
    X(4, TraceGetFileName, GETFILENAME, int, (char *buffer, int size)) \
    X(5, TraceGetFlags, GETFLAGS, DWORD, (void)) \
    X(6, TraceActiveCount, ACTIVECOUNT, int, (void)) \
    X(7, TraceSetErrorHandlers, SETERRORHANDLERS, int, (const TRACE_ERROR_HANDLERS *handlers)) \
    X(8, TraceSetFileName, SETFILENAME, int, (const char *fileName)) \
    X(9, TraceSetFlags, SETFLAGS, DWORD, (DWORD flags)) \
    X(10, TraceWrite, WRITE, int, (DWORD kind, const void *data, DWORD length)) \
    X(11, TraceAccept, ACCEPT, void, \
      (INT_PTR result, INT_PTR s, const void *addr, const int *addrlen)) \
    X(12, TraceBind, BIND, void, (int result, INT_PTR s, const void *name, int namelen)) \
    X(13, TraceCloseSocket, CLOSESOCKET, void, (int result, INT_PTR s)) \
    X(14, TraceConnect, CONNECT, void, (int result, INT_PTR s, const void *name, int namelen)) \
    X(15, TraceGetAddrInfo, GETADDRINFO, void, \
      (int result, const char *nodeName, const char *serviceName, const void *hints, \
       const void *resultList)) \
    X(16, TraceGetHostName, GETHOSTNAME, void, (int result, const char *name, int namelen)) \
    X(17, TraceGetNameInfo, GETNAMEINFO, void, \
      (int result, const void *sa, int salen, const char *host, DWORD hostlen, \
       const char *serv, DWORD servlen, int flags)) \
    X(18, TraceGetPeerName, GETPEERNAME, void, \
      (int result, INT_PTR s, const void *name, const int *namelen)) \
    X(19, TraceGetSockName, GETSOCKNAME, void, \
      (int result, INT_PTR s, const void *name, const int *namelen)) \
    X(20, TraceGetSockOpt, GETSOCKOPT, void, \
      (int result, INT_PTR s, int level, int optname, const void *optval, const int *optlen)) \
    X(21, TraceIoctlSocket, IOCTLSOCKET, void, (int result, INT_PTR s, long cmd, const void *argp)) \
    X(22, TraceListen, LISTEN, void, (int result, INT_PTR s, int backlog)) \
    X(23, TraceRecv, RECV, void, (int result, INT_PTR s, const void *buf, int len, int flags)) \
    X(24, TraceRecvFrom, RECVFROM, void, \
      (int result, INT_PTR s, const void *buf, int len, int flags, const void *from, \
       const int *fromlen)) \
    X(25, TraceSelect, SELECT, void, \
      (int result, int nfds, const void *readfds, const void *writefds, const void *exceptfds, \
       const void *timeout)) \
    X(26, TraceSend, SEND, void, (int result, INT_PTR s, const void *buf, int len, int flags)) \
    X(27, TraceSendTo, SENDTO, void, \
      (int result, INT_PTR s, const void *buf, int len, int flags, const void *to, int tolen)) \
    X(28, TraceSetSockOpt, SETSOCKOPT, void, \
      (int result, INT_PTR s, int level, int optname, const void *optval, int optlen)) \
    X(29, TraceShutdown, SHUTDOWN, void, (int result, INT_PTR s, int how)) \
    X(30, TraceSocket, SOCKET, void, (INT_PTR result, int af, int type, int protocol)) \
    X(31, TraceWSAAccept, WSAACCEPT, void, \
      (INT_PTR result, INT_PTR s, const void *addr, const int *addrlen, const void *condition, \
       DWORD_PTR callbackData)) \
    X(32, TraceWSAAsyncSelect, WSAASYNCSELECT, void, \
      (int result, INT_PTR s, HWND hWnd, unsigned int wMsg, long lEvent)) \
    X(33, TraceWSAEnumNetworkEvents, WSAENUMNETWORKEVENTS, void, \
      (int result, INT_PTR s, HANDLE eventHandle, const void *networkEvents)) \
    X(34, TraceWSAEventSelect, WSAEVENTSELECT, void, \
      (int result, INT_PTR s, HANDLE eventHandle, long lNetworkEvents))

/* Export ordinals (TRACE_ORD_START and so on), and how many there are. */
#define KESTRELNODE9_TRACELOG_ORDINAL(ordinal, name, constant, result, parameters) \
    TRACE_ORD_##constant = ordinal,
#define KESTRELNODE9_TRACELOG_COUNT(ordinal, name, constant, result, parameters) +1
enum {
    KESTRELNODE9_TRACELOG_EXPORTS(KESTRELNODE9_TRACELOG_ORDINAL)
    TRACE_ORD_COUNT = 0 KESTRELNODE9_TRACELOG_EXPORTS(KESTRELNODE9_TRACELOG_COUNT)
};
#undef KESTRELNODE9_TRACELOG_ORDINAL
#undef KESTRELNODE9_TRACELOG_COUNT

/* DllGetVersion takes a DLLVERSIONINFO from <shlwapi.h> (cbSize must be 20);
   untyped because the SDKs tag that structure differently.

   Library and traces: results are 1 for success and 0 for failure.
   Socket call tracers: the call's result, then its own arguments. */
#ifdef KESTRELNODE9_TRACELOG_BUILD
#define TRACE_API
#else
#define TRACE_API __declspec(dllimport)
#endif

#define KESTRELNODE9_TRACELOG_DECLARE(ordinal, name, constant, result, parameters) \
    TRACE_API result WINAPI name parameters;                                    \
    typedef result(WINAPI *PF_##name) parameters;
KESTRELNODE9_TRACELOG_EXPORTS(KESTRELNODE9_TRACELOG_DECLARE)
#undef KESTRELNODE9_TRACELOG_DECLARE

#ifdef __cplusplus
}
#endif

#endif
