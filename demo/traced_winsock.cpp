// Winsock calls reported to Kestrelnode9.TraceLog.dll: each wrapper makes the
// call and hands its result and arguments to the matching tracer at once,
// before anything else can change the thread's socket error code.
#include "traced_winsock.h"

namespace
{

// The tracers shared by every thread; null until UseTraceFunctions sets it, and each wrapper
// checks it after its Winsock call, so a wrapper called before then only makes the call.
const TRACE_FUNCTIONS *g_trace;

} // namespace

// Keeps the pointer itself, not a copy, so the caller's TRACE_FUNCTIONS is read on every later
// traced call and has to stay in place while any thread can make one.
void UseTraceFunctions(const TRACE_FUNCTIONS *trace)
{
    g_trace = trace;
}

SOCKET TracedSocket(int af, int type, int protocol)
{
    // Every wrapper follows this order: the Winsock call, then the tracer with nothing in between,
    // then the unchanged result, so the caller gets back exactly what Winsock returned.
    SOCKET s = socket(af, type, protocol);
    if (g_trace)
        g_trace->TraceSocket((INT_PTR)s, af, type, protocol);
    return s;
}

int TracedBind(SOCKET s, const sockaddr *name, int namelen)
{
    int result = bind(s, name, namelen);
    if (g_trace)
        g_trace->TraceBind(result, (INT_PTR)s, name, namelen);
    return result;
}

int TracedListen(SOCKET s, int backlog)
{
    int result = listen(s, backlog);
    if (g_trace)
        g_trace->TraceListen(result, (INT_PTR)s, backlog);
    return result;
}

int TracedConnect(SOCKET s, const sockaddr *name, int namelen)
{
    int result = connect(s, name, namelen);
    if (g_trace)
        g_trace->TraceConnect(result, (INT_PTR)s, name, namelen);
    return result;
}

SOCKET TracedAccept(SOCKET s, sockaddr *addr, int *addrlen)
{
    SOCKET result = accept(s, addr, addrlen);
    // result is the new connected socket and s the listening one; addr and addrlen are passed
    // after accept has filled them, so the tracer sees the peer and the length accept wrote back.
    if (g_trace)
        g_trace->TraceAccept((INT_PTR)result, (INT_PTR)s, addr, addrlen);
    return result;
}

SOCKET TracedWSAAccept(SOCKET s, sockaddr *addr, int *addrlen, LPCONDITIONPROC condition,
                       DWORD_PTR callbackData)
{
    SOCKET result = WSAAccept(s, addr, addrlen, condition, callbackData);
    if (g_trace)
        g_trace->TraceWSAAccept((INT_PTR)result, (INT_PTR)s, addr, addrlen, (const void *)condition,
                                callbackData);
    return result;
}

int TracedSend(SOCKET s, const char *buf, int len, int flags)
{
    int result = send(s, buf, len, flags);
    // len is what was asked to be sent and result what send took, or SOCKET_ERROR; the tracer gets
    // both with the same buffer.
    if (g_trace)
        g_trace->TraceSend(result, (INT_PTR)s, buf, len, flags);
    return result;
}

int TracedRecv(SOCKET s, char *buf, int len, int flags)
{
    int result = recv(s, buf, len, flags);
    // buf is handed over after recv has filled it: with len 512 and result 5, only the first 5
    // bytes of buf are data from the peer.
    if (g_trace)
        g_trace->TraceRecv(result, (INT_PTR)s, buf, len, flags);
    return result;
}

int TracedSendTo(SOCKET s, const char *buf, int len, int flags, const sockaddr *to, int tolen)
{
    int result = sendto(s, buf, len, flags, to, tolen);
    if (g_trace)
        g_trace->TraceSendTo(result, (INT_PTR)s, buf, len, flags, to, tolen);
    return result;
}

int TracedRecvFrom(SOCKET s, char *buf, int len, int flags, sockaddr *from, int *fromlen)
{
    int result = recvfrom(s, buf, len, flags, from, fromlen);
    if (g_trace)
        g_trace->TraceRecvFrom(result, (INT_PTR)s, buf, len, flags, from, fromlen);
    return result;
}

int TracedShutdown(SOCKET s, int how)
{
    int result = shutdown(s, how);
    if (g_trace)
        g_trace->TraceShutdown(result, (INT_PTR)s, how);
    return result;
}

int TracedCloseSocket(SOCKET s)
{
    int result = closesocket(s);
    if (g_trace)
        g_trace->TraceCloseSocket(result, (INT_PTR)s);
    return result;
}

int TracedGetAddrInfo(const char *node, const char *service, const addrinfo *hints, addrinfo **list)
{
    // getaddrinfo reports failure in its return value, not as SOCKET_ERROR; list is passed as the
    // address of the caller's pointer, which on success points at the new list.
    int result = getaddrinfo(node, service, hints, list);
    if (g_trace)
        g_trace->TraceGetAddrInfo(result, node, service, hints, list);
    return result;
}

int TracedGetNameInfo(const sockaddr *sa, int salen, char *host, DWORD hostlen, char *serv,
                      DWORD servlen, int flags)
{
    // host and serv are passed after the lookup, holding the names getnameinfo wrote, with the
    // buffer sizes the caller gave.
    int result = getnameinfo(sa, salen, host, hostlen, serv, servlen, flags);
    if (g_trace)
        g_trace->TraceGetNameInfo(result, sa, salen, host, hostlen, serv, servlen, flags);
    return result;
}

int TracedGetHostName(char *name, int namelen)
{
    int result = gethostname(name, namelen);
    if (g_trace)
        g_trace->TraceGetHostName(result, name, namelen);
    return result;
}

int TracedGetSockName(SOCKET s, sockaddr *name, int *namelen)
{
    int result = getsockname(s, name, namelen);
    if (g_trace)
        g_trace->TraceGetSockName(result, (INT_PTR)s, name, namelen);
    return result;
}

int TracedGetPeerName(SOCKET s, sockaddr *name, int *namelen)
{
    int result = getpeername(s, name, namelen);
    if (g_trace)
        g_trace->TraceGetPeerName(result, (INT_PTR)s, name, namelen);
    return result;
}

int TracedGetSockOpt(SOCKET s, int level, int optname, char *optval, int *optlen)
{
    int result = getsockopt(s, level, optname, optval, optlen);
    if (g_trace)
        g_trace->TraceGetSockOpt(result, (INT_PTR)s, level, optname, optval, optlen);
    return result;
}

int TracedSetSockOpt(SOCKET s, int level, int optname, const char *optval, int optlen)
{
    int result = setsockopt(s, level, optname, optval, optlen);
    if (g_trace)
        g_trace->TraceSetSockOpt(result, (INT_PTR)s, level, optname, optval, optlen);
    return result;
}

int TracedIoctlSocket(SOCKET s, long cmd, u_long *argp)
{
    int result = ioctlsocket(s, cmd, argp);
    if (g_trace)
        g_trace->TraceIoctlSocket(result, (INT_PTR)s, cmd, argp);
    return result;
}

int TracedSelect(int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds, timeval *timeout)
{
    // select rewrites the three fd_sets in place, so the tracer sees them after the call, holding
    // only the sockets found ready; result counts them, 0 on timeout.
    int result = select(nfds, readfds, writefds, exceptfds, timeout);
    if (g_trace)
        g_trace->TraceSelect(result, nfds, readfds, writefds, exceptfds, timeout);
    return result;
}

int TracedWSAEventSelect(SOCKET s, WSAEVENT event, long networkEvents)
{
    int result = WSAEventSelect(s, event, networkEvents);
    if (g_trace)
        g_trace->TraceWSAEventSelect(result, (INT_PTR)s, event, networkEvents);
    return result;
}

int TracedWSAEnumNetworkEvents(SOCKET s, WSAEVENT event, WSANETWORKEVENTS *events)
{
    int result = WSAEnumNetworkEvents(s, event, events);
    if (g_trace)
        g_trace->TraceWSAEnumNetworkEvents(result, (INT_PTR)s, event, events);
    return result;
}

int TracedWSAAsyncSelect(SOCKET s, HWND window, unsigned int message, long events)
{
    int result = WSAAsyncSelect(s, window, message, events);
    if (g_trace)
        g_trace->TraceWSAAsyncSelect(result, (INT_PTR)s, window, message, events);
    return result;
}
