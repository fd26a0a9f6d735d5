// The demo's conversation with itself over the loopback interface: every
// step through the traced Winsock calls, so that each of the 24 tracers is
// reported to at least once per round.
#include "conversation.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "traced_winsock.h"

namespace {

// ---------------------------------------------------------------------------
// Small helpers

const DWORD WAIT_LIMIT_MS = 5000;         // no step waits longer than this
const UINT WM_SOCKET = WM_APP + 1;        // what WSAAsyncSelect posts
const char WINDOW_CLASS[] = "TraceDemoSocketWindow";

// Reports an unexpected outcome; the socket error code is the thread's own.
bool Check(bool ok, const char *step)
{
    if (!ok)
        fprintf(stderr, "trace_demo: %s failed (socket error %d)\n", step, WSAGetLastError());
    return ok;
}

void CloseIfOpen(SOCKET *s)
{
    if (*s != INVALID_SOCKET)
        TracedCloseSocket(*s);
    *s = INVALID_SOCKET;
}

sockaddr_in LoopbackAddress(u_short port)
{
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

bool OpenSocket(int type, int protocol, SOCKET *s)
{
    *s = TracedSocket(AF_INET, type, protocol);
    return Check(*s != INVALID_SOCKET, "socket");
}

// A TCP or UDP socket on 127.0.0.1 with a port of the system's choosing;
// *address receives the port that was given.
bool OpenBoundSocket(int type, int protocol, SOCKET *s, sockaddr_in *address)
{
    if (!OpenSocket(type, protocol, s))
        return false;
    sockaddr_in any = LoopbackAddress(0);
    if (!Check(TracedBind(*s, (const sockaddr *)&any, sizeof(any)) == 0, "bind"))
        return false;
    int length = sizeof(*address);
    return Check(TracedGetSockName(*s, (sockaddr *)address, &length) == 0, "getsockname");
}

// A receive never waits for ever, whatever goes wrong on the other side.
bool LimitReceiveWait(SOCKET s)
{
    DWORD limit = WAIT_LIMIT_MS;
    return Check(TracedSetSockOpt(s, SOL_SOCKET, SO_RCVTIMEO, (const char *)&limit,
                                  sizeof(limit)) == 0,
                 "setsockopt(SO_RCVTIMEO)");
}

bool SendAll(SOCKET s, const char *text)
{
    int length = (int)strlen(text);
    for (int sent = 0; sent < length;) {
        int result = TracedSend(s, text + sent, length - sent, 0);
        if (!Check(result > 0, "send"))
            return false;
        sent += result;
    }
    return true;
}

// Waits for the FD_READ (or FD_CLOSE) notice of s on the thread's
// message-only window.
bool WaitForSocketMessage(HWND window, SOCKET s)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, window, 0, 0, PM_REMOVE)) {
            if (message.message == WM_SOCKET && (SOCKET)message.wParam == s &&
                (WSAGETSELECTEVENT(message.lParam) & (FD_READ | FD_CLOSE)))
                return WSAGETSELECTERROR(message.lParam) == 0;
            DispatchMessageA(&message);
        }
        DWORD waited = GetTickCount() - start;
        if (waited >= WAIT_LIMIT_MS)
            return false;
        MsgWaitForMultipleObjects(0, NULL, FALSE, WAIT_LIMIT_MS - waited, QS_ALLINPUT);
    }
}

// Reads one CR LF terminated line. With a window, s is in WSAAsyncSelect
// mode and each read waits for its FD_READ notice first, so that no read
// would block.
bool ReceiveLine(SOCKET s, HWND window, std::string *line)
{
    char buffer[256];
    int used = 0;
    while (used < 2 || buffer[used - 2] != '\r' || buffer[used - 1] != '\n') {
        if (used == (int)sizeof(buffer))
            return Check(false, "recv (line too long)");
        if (window && !Check(WaitForSocketMessage(window, s), "FD_READ notice"))
            return false;
        int result = TracedRecv(s, buffer + used, (int)sizeof(buffer) - used, 0);
        if (!Check(result > 0, "recv"))
            return false;
        used += result;
    }
    line->assign(buffer, used);
    return true;
}

// The server's side of the text protocol.
std::string AnswerFor(const std::string &request)
{
    std::string body = request.substr(0, request.size() - 2);
    if (body.compare(0, 6, "HELLO ") == 0)
        return "+OK welcome " + body.substr(6) + "\r\n";
    if (body.compare(0, 5, "ECHO ") == 0)
        return "+OK " + body.substr(5) + "\r\n";
    if (body == "QUIT")
        return "+OK bye\r\n";
    if (body.compare(0, 5, "PING ") == 0)
        return "PONG " + body.substr(5) + "\r\n";
    return "-ERR unknown command\r\n";
}

// The client says a line, the server reads it and answers, the client reads
// the answer.
bool Exchange(SOCKET client, SOCKET server, HWND serverWindow, const char *request)
{
    std::string heard, answer;
    return SendAll(client, request) && ReceiveLine(server, serverWindow, &heard) &&
           SendAll(server, AnswerFor(heard).c_str()) && ReceiveLine(client, NULL, &answer) &&
           Check(answer == AnswerFor(request), "answer");
}

// ---------------------------------------------------------------------------
// The steps of one round

struct Session {
    HWND window;                  // message-only window for WSAAsyncSelect
    SOCKET listener;
    sockaddr_in listenerAddress;  // 127.0.0.1 and the listener's port
};

bool ShowHostName()
{
    char name[256];
    return Check(TracedGetHostName(name, sizeof(name)) == 0, "gethostname");
}

bool OpenListener(Session *session)
{
    if (!OpenBoundSocket(SOCK_STREAM, IPPROTO_TCP, &session->listener, &session->listenerAddress))
        return false;
    if (!Check(TracedListen(session->listener, 5) == 0, "listen"))
        return false;
    BOOL listening = FALSE;
    int length = sizeof(listening);
    return Check(TracedGetSockOpt(session->listener, SOL_SOCKET, SO_ACCEPTCONN,
                                  (char *)&listening, &length) == 0 && listening,
                 "getsockopt(SO_ACCEPTCONN)");
}

// The listener as a client finds it: by name, "localhost", and port.
bool ResolveListener(const Session &session, sockaddr_in *target)
{
    char port[16];
    snprintf(port, sizeof(port), "%u", ntohs(session.listenerAddress.sin_port));
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *list = NULL;
    if (!Check(TracedGetAddrInfo("localhost", port, &hints, &list) == 0 && list, "getaddrinfo"))
        return false;
    memcpy(target, list->ai_addr, sizeof(*target));
    freeaddrinfo(list);
    return true;
}

bool ConnectClient(const sockaddr_in &target, SOCKET *client)
{
    return OpenSocket(SOCK_STREAM, IPPROTO_TCP, client) && LimitReceiveWait(*client) &&
           Check(TracedConnect(*client, (const sockaddr *)&target, sizeof(target)) == 0,
                 "connect");
}

// Waits with select until the listener has a caller, then accepts it.
bool AcceptCaller(const Session &session, SOCKET *server)
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(session.listener, &readable);
    timeval timeout = {(long)(WAIT_LIMIT_MS / 1000), 0};
    if (!Check(TracedSelect(0, &readable, NULL, NULL, &timeout) == 1, "select"))
        return false;
    sockaddr_in caller;
    int length = sizeof(caller);
    *server = TracedAccept(session.listener, (sockaddr *)&caller, &length);
    return Check(*server != INVALID_SOCKET, "accept") && LimitReceiveWait(*server);
}

// Both ends of the connection by address, and the caller by name.
bool ShowEndpoints(SOCKET client, SOCKET server)
{
    sockaddr_in local, peer;
    int localLength = sizeof(local), peerLength = sizeof(peer);
    if (!Check(TracedGetSockName(client, (sockaddr *)&local, &localLength) == 0, "getsockname") ||
        !Check(TracedGetPeerName(server, (sockaddr *)&peer, &peerLength) == 0, "getpeername"))
        return false;
    char host[NI_MAXHOST], service[NI_MAXSERV];
    return Check(TracedGetNameInfo((const sockaddr *)&peer, peerLength, host, sizeof(host),
                                   service, sizeof(service), NI_NUMERICSERV) == 0,
                 "getnameinfo");
}

// Nothing is on its way to the client: a non-blocking read would block.
bool ReadWouldBlock(SOCKET client)
{
    u_long nonBlocking = 1;
    if (!Check(TracedIoctlSocket(client, FIONBIO, &nonBlocking) == 0, "ioctlsocket(FIONBIO, 1)"))
        return false;
    char buffer[64];
    int result = TracedRecv(client, buffer, sizeof(buffer), 0);
    // The tracer hands the saved error code back: the caller still sees it.
    bool wouldBlock = result == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK;
    u_long blocking = 0;
    return Check(wouldBlock, "recv that would block") &&
           Check(TracedIoctlSocket(client, FIONBIO, &blocking) == 0, "ioctlsocket(FIONBIO, 0)");
}

// Each side says it is done sending and sees the other's end of stream.
bool HangUp(SOCKET client, SOCKET server)
{
    char buffer[64];
    return Check(TracedShutdown(client, SD_SEND) == 0, "shutdown") &&
           Check(TracedRecv(server, buffer, sizeof(buffer), 0) == 0, "recv of end of stream") &&
           Check(TracedShutdown(server, SD_SEND) == 0, "shutdown") &&
           Check(TracedRecv(client, buffer, sizeof(buffer), 0) == 0, "recv of end of stream");
}

// Connection one: select, accept, blocking sockets and the text protocol.
bool TalkBlocking(const Session &session)
{
    sockaddr_in target;
    SOCKET client = INVALID_SOCKET, server = INVALID_SOCKET;
    bool ok = ResolveListener(session, &target) && ConnectClient(target, &client) &&
              AcceptCaller(session, &server) && ShowEndpoints(client, server) &&
              Exchange(client, server, NULL, "HELLO trace_demo\r\n") && ReadWouldBlock(client) &&
              Exchange(client, server, NULL, "ECHO Kestrelnode9\r\n") &&
              Exchange(client, server, NULL, "QUIT\r\n") && HangUp(client, server);
    CloseIfOpen(&client);
    CloseIfOpen(&server);
    return ok;
}

// Accepts only callers from the loopback interface.
int CALLBACK LoopbackCallersOnly(LPWSABUF callerId, LPWSABUF, LPQOS, LPQOS, LPWSABUF, LPWSABUF,
                                 GROUP *, DWORD_PTR)
{
    if (!callerId || !callerId->buf || callerId->len < sizeof(sockaddr_in))
        return CF_REJECT;
    const sockaddr_in *caller = (const sockaddr_in *)callerId->buf;
    bool loopback = caller->sin_family == AF_INET &&
                    ntohl(caller->sin_addr.s_addr) == INADDR_LOOPBACK;
    return loopback ? CF_ACCEPT : CF_REJECT;
}

// The listener signals an event for its caller; WSAEnumNetworkEvents says
// which, and WSAAccept takes the call.
bool AcceptOnEvent(const Session &session, WSAEVENT event, SOCKET *client, SOCKET *server)
{
    if (!Check(TracedWSAEventSelect(session.listener, event, FD_ACCEPT) == 0, "WSAEventSelect") ||
        !ConnectClient(session.listenerAddress, client))
        return false;
    if (!Check(WaitForSingleObject(event, WAIT_LIMIT_MS) == WAIT_OBJECT_0, "wait for FD_ACCEPT"))
        return false;
    WSANETWORKEVENTS events;
    if (!Check(TracedWSAEnumNetworkEvents(session.listener, event, &events) == 0 &&
                   (events.lNetworkEvents & FD_ACCEPT),
               "WSAEnumNetworkEvents"))
        return false;
    sockaddr_in caller;
    int length = sizeof(caller);
    *server = TracedWSAAccept(session.listener, (sockaddr *)&caller, &length,
                              LoopbackCallersOnly, 0);
    // The listener has done its part; the accepted socket inherits the
    // selection until WSAAsyncSelect replaces it.
    return Check(*server != INVALID_SOCKET, "WSAAccept") &&
           Check(TracedWSAEventSelect(session.listener, NULL, 0) == 0, "WSAEventSelect");
}

// Notices of a socket that is gone must not reach a later socket that gets
// the same handle value.
void DropSocketMessages(HWND window)
{
    MSG message;
    while (PeekMessageA(&message, window, WM_SOCKET, WM_SOCKET, PM_REMOVE)) {
    }
}

// Connection two: WSAEventSelect and WSAAccept at the listener, then
// WSAAsyncSelect notices on the message-only window for the server's reads.
bool TalkEventDriven(const Session &session)
{
    WSAEVENT event = WSACreateEvent();
    SOCKET client = INVALID_SOCKET, server = INVALID_SOCKET;
    const long notices = FD_READ | FD_CLOSE;
    bool ok = Check(event != WSA_INVALID_EVENT, "WSACreateEvent") &&
              AcceptOnEvent(session, event, &client, &server) &&
              Check(TracedWSAAsyncSelect(server, session.window, WM_SOCKET, notices) == 0,
                    "WSAAsyncSelect") &&
              Exchange(client, server, session.window, "PING tcp\r\n") &&
              Check(TracedWSAAsyncSelect(server, session.window, 0, 0) == 0, "WSAAsyncSelect");
    CloseIfOpen(&client);
    CloseIfOpen(&server);
    DropSocketMessages(session.window);
    if (event != WSA_INVALID_EVENT)
        WSACloseEvent(event);
    return ok;
}

bool SendDatagram(SOCKET s, const char *text, const sockaddr_in &to)
{
    int length = (int)strlen(text);
    return Check(TracedSendTo(s, text, length, 0, (const sockaddr *)&to, sizeof(to)) == length,
                 "sendto");
}

bool ReceiveDatagram(SOCKET s, const char *expected, sockaddr_in *from)
{
    char buffer[64];
    int fromLength = sizeof(*from);
    int result = TracedRecvFrom(s, buffer, sizeof(buffer), 0, (sockaddr *)from, &fromLength);
    return Check(result >= 0 && std::string(buffer, result) == expected, "recvfrom");
}

// A datagram there and one back.
bool ExchangeDatagrams()
{
    SOCKET receiver = INVALID_SOCKET, sender = INVALID_SOCKET;
    sockaddr_in receiverAddress, senderAddress;
    bool ok = OpenBoundSocket(SOCK_DGRAM, IPPROTO_UDP, &receiver, &receiverAddress) &&
              LimitReceiveWait(receiver) && OpenSocket(SOCK_DGRAM, IPPROTO_UDP, &sender) &&
              LimitReceiveWait(sender) && SendDatagram(sender, "PING udp\r\n", receiverAddress) &&
              ReceiveDatagram(receiver, "PING udp\r\n", &senderAddress) &&
              SendDatagram(receiver, "PONG udp\r\n", senderAddress) &&
              ReceiveDatagram(sender, "PONG udp\r\n", &receiverAddress);
    CloseIfOpen(&sender);
    CloseIfOpen(&receiver);
    return ok;
}

// A port that is bound but not listening refuses a connection; holding it
// keeps anyone else from taking it meanwhile.
bool ConnectToClosedPort()
{
    SOCKET holder = INVALID_SOCKET, caller = INVALID_SOCKET;
    sockaddr_in closedPort;
    bool ok = OpenBoundSocket(SOCK_STREAM, IPPROTO_TCP, &holder, &closedPort) &&
              OpenSocket(SOCK_STREAM, IPPROTO_TCP, &caller);
    if (ok) {
        int result = TracedConnect(caller, (const sockaddr *)&closedPort, sizeof(closedPort));
        ok = Check(result == SOCKET_ERROR && WSAGetLastError() == WSAECONNREFUSED,
                   "connect to a closed port");
    }
    CloseIfOpen(&caller);
    CloseIfOpen(&holder);
    return ok;
}

bool RunRound(Session *session)
{
    bool ok = ShowHostName() && OpenListener(session) && TalkBlocking(*session) &&
              TalkEventDriven(*session);
    CloseIfOpen(&session->listener);
    return ok && ExchangeDatagrams() && ConnectToClosedPort();
}

} // namespace

bool PrepareConversations()
{
    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof(windowClass));
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = WINDOW_CLASS;
    return RegisterClassA(&windowClass) != 0;
}

// All rounds on the calling thread, with its own window for notices.
bool RunRounds(int rounds)
{
    Session session;
    memset(&session, 0, sizeof(session));
    session.listener = INVALID_SOCKET;
    session.window = CreateWindowExA(0, WINDOW_CLASS, "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                                     GetModuleHandleA(NULL), NULL);
    if (!Check(session.window != NULL, "CreateWindowEx(HWND_MESSAGE)"))
        return false;
    bool ok = true;
    for (int round = 0; ok && round < rounds; round++)
        ok = RunRound(&session);
    DestroyWindow(session.window);
    return ok;
}
