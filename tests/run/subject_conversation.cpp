// The subject's conversation with itself: TCP with select and accept, a
// read that would block, WSAEventSelect and WSAAccept, WSAAsyncSelect
// notices, hanging up, a datagram, a refused connection.
#include <stdio.h>
#include <string.h>

#include <map>
#include <vector>

#include "subject_winsock.h"

namespace
{

// Every wait in the conversation is bounded by this limit: the SO_RCVTIMEO receive timeout, the
// select timeout (5000 / 1000 = 5 seconds), the FD_ACCEPT event wait and the window-message loop
// in WaitForNotice.
const DWORD WAIT_LIMIT_MS = 5000;
// WSAAsyncSelect posts its FD_READ notices to the message window under this message number.
const UINT WM_SOCKET = WM_APP + 1;

// Byte order by hand: htons and the like would import ws2_32.dll into a
// subject that loads it itself.
u_short NetworkShort(u_short value)
{
    // Swaps the two bytes, so it converts either way between host and network order on
    // little-endian x86 and x64. For example, 8080 (0x1F90) becomes 0x901F. Find uses it to read a
    // bound port back out. The shift promotes to int, and the cast drops the bits above 16.
    return (u_short)((value >> 8) | (value << 8));
}

sockaddr_in Loopback(u_short port)
{
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = 0x0100007F; // 127.0.0.1 in network order
    // Port 0 makes bind choose a free port, which getsockname then reports.
    address.sin_port = NetworkShort(port);
    return address;
}

// Makes moved bytes printable on one line: CR, LF and backslash become \r, \n and \\, and any
// other byte outside 0x20..0x7E becomes \xNN. For example, byte 0x07 becomes "\x07", so a printed
// line never breaks mid-call.
std::string Escaped(const char *bytes, int length)
{
    std::string text;
    for (int i = 0; i < length; i++) {
        unsigned char c = (unsigned char)bytes[i];
        // "\xFF" plus its terminator is 5 bytes, so 8 is enough for any escape.
        char escape[8];
        if (c == '\r' || c == '\n' || c == '\\') {
            snprintf(escape, sizeof(escape), "\\%c", c == '\r' ? 'r' : c == '\n' ? 'n' : '\\');
            text += escape;
        } else if (c < 0x20 || c > 0x7E) {
            snprintf(escape, sizeof(escape), "\\x%02X", c);
            text += escape;
        } else {
            text += (char)c;
        }
    }
    return text;
}

// Holds one conversation's state: the names given to sockets and the sockets left to close. Each
// thread builds its own Conversation, so every thread's names start again at s1.
class Conversation
{
  public:
    Conversation(const WINSOCK &ws, std::string *out) : ws_(ws), out_(out) {}

    bool Run();

  private:
    // One printed line per call, the codes read before anything else runs.
    int Note(const char *name, SOCKET s, int result, const char *moved = nullptr)
    {
        DWORD last = GetLastError();
        int error = ws_.WSAGetLastError();
        char line[160];
        snprintf(line, sizeof(line), "%-20s %-4s = %-5d  error %5d  last %5lu", name,
                 Name(s).c_str(), result, error, last);
        *out_ += line;
        // Bytes are printed only for a positive result, which is the count moved. A recv of 11
        // escapes just the first 11 bytes of the buffer, while a failure (-1) or an end of stream
        // (0) prints none.
        if (moved && result > 0)
            *out_ += "  " + Escaped(moved, result);
        *out_ += "\n";
        // Returns the result unchanged, so callers can wrap the Winsock call and test its value in
        // one expression.
        return result;
    }

    // A call that gives a socket: the socket gets the next name, s1, s2...
    SOCKET NoteSocket(const char *name, SOCKET on, SOCKET result)
    {
        DWORD last = GetLastError();
        int error = ws_.WSAGetLastError();
        if (result != INVALID_SOCKET)
            names_[result] = "s" + std::to_string(names_.size() + 1);
        char line[160];
        snprintf(line, sizeof(line), "%-20s %-4s = %-5s  error %5d  last %5lu", name,
                 Name(on).c_str(), result == INVALID_SOCKET ? "-1" : Name(result).c_str(), error,
                 last);
        *out_ += std::string(line) + "\n";
        // Every socket created is kept here, in creation order, for the closesocket pass at the
        // end of Run.
        if (result != INVALID_SOCKET)
            open_.push_back(result);
        return result;
    }

    std::string Name(SOCKET s)
    {
        auto found = names_.find(s);
        // INVALID_SOCKET marks a call made on no socket and prints as empty. A socket this
        // conversation never named prints as "s?".
        return s == INVALID_SOCKET ? "" : found == names_.end() ? "s?" : found->second;
    }

    // A false step adds a FAILED line. ExpectSameProgram in test_run.cpp fails on any such line in
    // the subject's output.
    bool Expect(bool ok, const char *step)
    {
        if (!ok)
            *out_ += std::string("FAILED: ") + step + "\n";
        return ok;
    }

    bool Listen(SOCKET *listener, sockaddr_in *address);
    bool Find(const sockaddr_in &listening, sockaddr_in *found);
    bool Say(SOCKET s, const char *text);
    bool Hear(SOCKET s, const char *expected);
    bool WaitForNotice(HWND window, SOCKET s);
    bool Bound(int type, int protocol, SOCKET *s, sockaddr_in *address);

    const WINSOCK &ws_;
    std::string *out_;
    std::map<SOCKET, std::string> names_;
    std::vector<SOCKET> open_;
};

// Gives a socket of the given type bound to loopback on a free port, and its actual address in
// *address. The && chain stops at the first failing step, so later steps are not printed.
bool Conversation::Bound(int type, int protocol, SOCKET *s, sockaddr_in *address)
{
    *s = NoteSocket("socket", INVALID_SOCKET, ws_.socket(AF_INET, type, protocol));
    sockaddr_in any = Loopback(0);
    // getsockname takes the buffer size in and writes the used size back.
    int length = sizeof(*address);
    return Expect(*s != INVALID_SOCKET, "socket") &&
           Expect(Note("bind", *s, ws_.bind(*s, (sockaddr *)&any, sizeof(any))) == 0, "bind") &&
           Expect(Note("getsockname", *s, ws_.getsockname(*s, (sockaddr *)address, &length)) == 0,
                  "getsockname");
}

bool Conversation::Listen(SOCKET *listener, sockaddr_in *address)
{
    // Backlog of 5. getsockopt(SO_ACCEPTCONN) must both succeed and report a nonzero flag before
    // the listener counts as listening.
    if (!Bound(SOCK_STREAM, IPPROTO_TCP, listener, address) ||
        !Expect(Note("listen", *listener, ws_.listen(*listener, 5)) == 0, "listen"))
        return false;
    BOOL listening = FALSE;
    int length = sizeof(listening);
    return Expect(Note("getsockopt", *listener,
                       ws_.getsockopt(*listener, SOL_SOCKET, SO_ACCEPTCONN, (char *)&listening,
                                      &length)) == 0 &&
                      listening,
                  "getsockopt(SO_ACCEPTCONN)");
}

// The listener as a client finds it: "localhost" and its port.
bool Conversation::Find(const sockaddr_in &listening, sockaddr_in *found)
{
    char port[16];
    // sin_port is in network order; swapping it back gives the decimal port text getaddrinfo
    // expects as its service.
    snprintf(port, sizeof(port), "%u", NetworkShort(listening.sin_port));
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    // Success also needs a non-null list; only its first entry is used.
    if (!Expect(Note("getaddrinfo", INVALID_SOCKET, ws_.getaddrinfo("localhost", port, &hints,
                                                                    &list)) == 0 &&
                    list,
                "getaddrinfo"))
        return false;
    // The address is copied out before freeaddrinfo, because *found must outlive the list.
    memcpy(found, list->ai_addr, sizeof(*found));
    ws_.freeaddrinfo(list);
    return true;
}

bool Conversation::Say(SOCKET s, const char *text)
{
    // The whole text must go in one send; a partial count is treated as a failure.
    int length = (int)strlen(text);
    return Expect(Note("send", s, ws_.send(s, text, length, 0), text) == length, "send");
}

bool Conversation::Hear(SOCKET s, const char *expected)
{
    char buffer[64];
    // Reads exactly the expected length into a 64-byte buffer, so expected texts must be shorter
    // than 64 bytes. Extra bytes stay queued for the next recv.
    int length = (int)strlen(expected);
    int result = Note("recv", s, ws_.recv(s, buffer, length, 0), buffer);
    return Expect(result == length && memcmp(buffer, expected, length) == 0, "recv");
}

bool Conversation::WaitForNotice(HWND window, SOCKET s)
{
    // Pumps the window's WM_SOCKET messages until an FD_READ for s arrives. Other notices are
    // removed and dropped. Elapsed time is unsigned subtraction, so it stays correct across a
    // GetTickCount wrap.
    DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, window, WM_SOCKET, WM_SOCKET, PM_REMOVE))
            if ((SOCKET)message.wParam == s && WSAGETSELECTEVENT(message.lParam) == FD_READ)
                return true;
        DWORD waited = GetTickCount() - start;
        if (waited >= WAIT_LIMIT_MS)
            return false;
        // With no handles, this sleeps until any message arrives or the remaining time runs out,
        // then the loop peeks again.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, WAIT_LIMIT_MS - waited, QS_ALLINPUT);
    }
}

bool Conversation::Run()
{
    char host[256];
    if (!Expect(Note("gethostname", INVALID_SOCKET, ws_.gethostname(host, sizeof(host))) == 0,
                "gethostname"))
        return false;

    // Blocking TCP: a caller found by name, select, accept, a line each way.
    SOCKET listener, client, server;
    sockaddr_in listening, target, peer;
    // SO_RCVTIMEO takes a DWORD of milliseconds, so a blocking recv on client gives up after 5
    // seconds.
    DWORD limit = WAIT_LIMIT_MS;
    int length = sizeof(peer);
    fd_set readable;
    FD_ZERO(&readable);
    timeval wait = {(long)(WAIT_LIMIT_MS / 1000), 0};
    char host2[NI_MAXHOST], service[NI_MAXSERV];
    if (!Listen(&listener, &listening) || !Find(listening, &target))
        return false;
    // The set holds only the listener, so a select result of 1 means a caller is waiting and
    // accept will not block.
    FD_SET(listener, &readable);
    client = NoteSocket("socket", INVALID_SOCKET, ws_.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!Expect(Note("setsockopt", client,
                     ws_.setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, (const char *)&limit,
                                    sizeof(limit))) == 0,
                "setsockopt") ||
        !Expect(Note("connect", client, ws_.connect(client, (sockaddr *)&target, sizeof(target))) ==
                    0,
                "connect") ||
        !Expect(Note("select", INVALID_SOCKET,
                     ws_.select(0, &readable, nullptr, nullptr, &wait)) == 1,
                "select"))
        return false;
    server = NoteSocket("accept", listener, ws_.accept(listener, (sockaddr *)&peer, &length));
    // accept rewrote length, so it is reset before getpeername uses it as an in/out size.
    length = sizeof(peer);
    if (!Expect(server != INVALID_SOCKET, "accept") ||
        !Expect(Note("getpeername", server,
                     ws_.getpeername(server, (sockaddr *)&peer, &length)) == 0,
                "getpeername") ||
        !Expect(Note("getnameinfo", INVALID_SOCKET,
                     ws_.getnameinfo((sockaddr *)&peer, length, host2, sizeof(host2), service,
                                     sizeof(service), NI_NUMERICHOST | NI_NUMERICSERV)) == 0,
                "getnameinfo") ||
        !Say(client, "HELLO run\r\n") || !Hear(server, "HELLO run\r\n") ||
        !Say(server, "+OK hello\r\n") || !Hear(client, "+OK hello\r\n"))
        return false;

    // Nothing is on its way: a non-blocking read would block.
    u_long nonBlocking = 1, blocking = 0;
    char buffer[64];
    // Switches client to non-blocking so a recv with nothing pending fails with WSAEWOULDBLOCK
    // (10035), the first planned failure. It then switches back so the later end-of-stream recv
    // blocks.
    if (!Expect(Note("ioctlsocket", client, ws_.ioctlsocket(client, FIONBIO, &nonBlocking)) == 0,
                "ioctlsocket") ||
        !Expect(Note("recv", client, ws_.recv(client, buffer, sizeof(buffer), 0), buffer) ==
                        SOCKET_ERROR &&
                    ws_.WSAGetLastError() == WSAEWOULDBLOCK,
                "recv that would block") ||
        !Expect(Note("ioctlsocket", client, ws_.ioctlsocket(client, FIONBIO, &blocking)) == 0,
                "ioctlsocket"))
        return false;

    // A second caller, announced by an event and taken with WSAAccept; its
    // line arrives as a window message.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // A message-only window (HWND_MESSAGE) receives the WSAAsyncSelect notices without being
    // shown. The event is auto-reset.
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr);
    WSANETWORKEVENTS events;
    memset(&events, 0, sizeof(events));
    SOCKET caller = INVALID_SOCKET, answerer = INVALID_SOCKET;
    // The outcome is kept in ok rather than returned, so the window and event below are freed
    // after any failure.
    bool ok = Expect(event && window, "event and window") &&
              Expect(Note("WSAEventSelect", listener,
                          ws_.WSAEventSelect(listener, event, FD_ACCEPT)) == 0,
                     "WSAEventSelect");
    if (ok) {
        caller = NoteSocket("socket", INVALID_SOCKET,
                            ws_.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        // Connects straight to the bound loopback address rather than the one getaddrinfo found.
        ok = Expect(Note("connect", caller,
                         ws_.connect(caller, (sockaddr *)&listening, sizeof(listening))) == 0,
                    "connect") &&
             Expect(WaitForSingleObject(event, WAIT_LIMIT_MS) == WAIT_OBJECT_0, "FD_ACCEPT") &&
             Expect(Note("WSAEnumNetworkEvents", listener,
                         ws_.WSAEnumNetworkEvents(listener, event, &events)) == 0 &&
                        (events.lNetworkEvents & FD_ACCEPT),
                    "WSAEnumNetworkEvents");
    }
    if (ok) {
        length = sizeof(peer);
        answerer = NoteSocket("WSAAccept", listener,
                              ws_.WSAAccept(listener, (sockaddr *)&peer, &length, nullptr, 0));
        ok = Expect(answerer != INVALID_SOCKET, "WSAAccept") &&
             Expect(Note("WSAEventSelect", listener, ws_.WSAEventSelect(listener, nullptr, 0)) ==
                        0,
                    "WSAEventSelect") &&
             Expect(Note("WSAAsyncSelect", answerer,
                         ws_.WSAAsyncSelect(answerer, window, WM_SOCKET, FD_READ)) == 0,
                    "WSAAsyncSelect") &&
             Say(caller, "PING\r\n") && Expect(WaitForNotice(window, answerer), "FD_READ") &&
             Hear(answerer, "PING\r\n") &&
             Expect(Note("WSAAsyncSelect", answerer, ws_.WSAAsyncSelect(answerer, window, 0, 0)) ==
                        0,
                    "WSAAsyncSelect");
    }
    // The window and event are freed on success and failure alike.
    if (window)
        DestroyWindow(window);
    if (event)
        CloseHandle(event);
    if (!ok)
        return false;

    // Both ends say they are done and see the other's end of stream.
    if (!Expect(Note("shutdown", client, ws_.shutdown(client, SD_SEND)) == 0, "shutdown") ||
        !Expect(Note("recv", server, ws_.recv(server, buffer, sizeof(buffer), 0), buffer) == 0,
                "end of stream") ||
        !Expect(Note("shutdown", server, ws_.shutdown(server, SD_SEND)) == 0, "shutdown") ||
        !Expect(Note("recv", client, ws_.recv(client, buffer, sizeof(buffer), 0), buffer) == 0,
                "end of stream"))
        return false;

    // A datagram there and back.
    SOCKET receiver, sender;
    sockaddr_in receiving, from;
    const char datagram[] = "PING udp\r\n";
    // recvfrom takes the size of from and writes back the size of the sender's address.
    int fromLength = sizeof(from);
    if (!Bound(SOCK_DGRAM, IPPROTO_UDP, &receiver, &receiving))
        return false;
    sender = NoteSocket("socket", INVALID_SOCKET, ws_.socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    // sizeof(datagram) - 1 leaves out the terminating NUL, so 10 bytes are sent and 10 must
    // arrive.
    if (!Expect(Note("sendto", sender,
                     ws_.sendto(sender, datagram, sizeof(datagram) - 1, 0,
                                (sockaddr *)&receiving, sizeof(receiving)),
                     datagram) == (int)sizeof(datagram) - 1,
                "sendto") ||
        !Expect(Note("recvfrom", receiver,
                     ws_.recvfrom(receiver, buffer, sizeof(buffer), 0, (sockaddr *)&from,
                                  &fromLength),
                     buffer) == (int)sizeof(datagram) - 1,
                "recvfrom"))
        return false;

    // A port that is bound but not listening refuses a caller.
    SOCKET holder, refused;
    sockaddr_in closed;
    // holder is bound but never listens, so connecting to its port gets WSAECONNREFUSED (10061),
    // the second planned failure.
    if (!Bound(SOCK_STREAM, IPPROTO_TCP, &holder, &closed))
        return false;
    refused = NoteSocket("socket", INVALID_SOCKET, ws_.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!Expect(Note("connect", refused, ws_.connect(refused, (sockaddr *)&closed,
                                                     sizeof(closed))) == SOCKET_ERROR &&
                    ws_.WSAGetLastError() == WSAECONNREFUSED,
                "connect to a closed port"))
        return false;

    // Closes every socket in the order it was created. The first failure stops the loop and leaves
    // the rest open.
    for (SOCKET s : open_)
        if (!Expect(Note("closesocket", s, ws_.closesocket(s)) == 0, "closesocket"))
            return false;
    open_.clear();
    return true;
}

} // namespace

bool Converse(const WINSOCK &ws, std::string *out)
{
    // A new Conversation per call, so each call's socket names start at s1.
    Conversation conversation(ws, out);
    return conversation.Run();
}

// Each round sends one datagram to itself and blocks in recv until it arrives, so the thread is
// almost always inside a socket call. Results are ignored and the loop never returns; the process
// has to end it.
void KeepTalking(const WINSOCK &ws)
{
    SOCKET receiver = ws.socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    SOCKET sender = ws.socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address = Loopback(0);
    int length = sizeof(address);
    ws.bind(receiver, (sockaddr *)&address, sizeof(address));
    ws.getsockname(receiver, (sockaddr *)&address, &length);
    char buffer[64];
    for (;;) {
        ws.sendto(sender, "busy\r\n", 6, 0, (sockaddr *)&address, sizeof(address));
        ws.recv(receiver, buffer, sizeof(buffer), 0);
    }
}
