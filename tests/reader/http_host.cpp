// http_host LOG: a plain HTTP exchange with itself over the loopback
// interface, every Winsock call reported to the DLL as its real caller
// would, traced into LOG. The reader's tests turn the log into a capture
// and let a packet analyser decode it as HTTP.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include "trace_dll.h"

namespace {

// The request ends in a blank line, which is what Receive waits for on the server side.
const char REQUEST[] = "GET /index.html HTTP/1.1\r\n"
                       "Host: 127.0.0.1\r\n"
                       "User-Agent: http_host\r\n"
                       "Accept: */*\r\n"
                       "\r\n";
// Content-Length 12 matches "hello world\n". The client reads until that last line and then
// expects exactly this text.
const char RESPONSE[] = "HTTP/1.1 200 OK\r\n"
                        "Content-Type: text/plain\r\n"
                        "Content-Length: 12\r\n"
                        "Connection: close\r\n"
                        "\r\n"
                        "hello world\n";

TraceDll &g_dll = Dll();

// Every socket is reported to the DLL right after it is made, with the same family, type and
// protocol, whatever socket returned.
SOCKET TracedSocket()
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    g_dll.TraceSocket((INT_PTR)s, AF_INET, SOCK_STREAM, IPPROTO_TCP);
    return s;
}

bool SendAll(SOCKET s, const char *text)
{
    int length = (int)strlen(text);
    for (int sent = 0; sent < length;) {
        int result = send(s, text + sent, length - sent, 0);
        // Each attempt is traced before its result is checked, so a failed send still leaves its
        // line. The length passed is what was still left to send.
        g_dll.TraceSend(result, (INT_PTR)s, text + sent, length - sent, 0);
        if (result <= 0)
            return false;
        sent += result;
    }
    return true;
}

// Reads until the text holds `until` (or the peer ends the stream).
std::string Receive(SOCKET s, const char *until)
{
    std::string text;
    char buffer[512];
    while (text.find(until) == std::string::npos) {
        int result = recv(s, buffer, sizeof(buffer), 0);
        // The buffer size is reported as the length asked for; the result tells how many bytes
        // came.
        g_dll.TraceRecv(result, (INT_PTR)s, buffer, sizeof(buffer), 0);
        if (result <= 0)
            break;
        text.append(buffer, result);
    }
    return text;
}

bool Exchange()
{
    // server stays INVALID_SOCKET until accept returns one, so the closing loop can skip it.
    SOCKET listener = TracedSocket(), client = TracedSocket(), server = INVALID_SOCKET;
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    // Port zero from the memset lets the system choose, and getsockname reads the chosen port back
    // into address for connect. getsockname is not passed to the DLL, so it leaves no line.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int result = bind(listener, (sockaddr *)&address, sizeof(address));
    g_dll.TraceBind(result, (INT_PTR)listener, &address, sizeof(address));
    int length = sizeof(address);
    bool ok = result == 0 && getsockname(listener, (sockaddr *)&address, &length) == 0;
    result = listen(listener, 1);
    g_dll.TraceListen(result, (INT_PTR)listener, 1);
    ok = ok && result == 0;
    if (ok) {
        result = connect(client, (sockaddr *)&address, sizeof(address));
        g_dll.TraceConnect(result, (INT_PTR)client, &address, sizeof(address));
        sockaddr_in caller;
        int callerLength = sizeof(caller);
        server = accept(listener, (sockaddr *)&caller, &callerLength);
        g_dll.TraceAccept((INT_PTR)server, (INT_PTR)listener, &caller, &callerLength);
        ok = result == 0 && server != INVALID_SOCKET;
    }
    // Short-circuiting keeps the order: the request is sent, the server reads it up to the blank
    // line and checks that it starts with "GET ", and only then replies.
    ok = ok && SendAll(client, REQUEST) &&
         Receive(server, "\r\n\r\n").compare(0, 4, "GET ") == 0 && SendAll(server, RESPONSE);
    if (ok) {
        // Ending the server's sending side lets the client's reads reach the end of the stream
        // after the response.
        result = shutdown(server, SD_SEND);
        g_dll.TraceShutdown(result, (INT_PTR)server, SD_SEND);
        ok = Receive(client, "hello world\n") == RESPONSE;
        // Both ends of stream: the client's reads 0, then it hangs up.
        char rest[16];
        result = recv(client, rest, sizeof(rest), 0);
        g_dll.TraceRecv(result, (INT_PTR)client, rest, sizeof(rest), 0);
        result = shutdown(client, SD_SEND);
        g_dll.TraceShutdown(result, (INT_PTR)client, SD_SEND);
        // After the client's shutdown, the server's read sees its end of stream too.
        result = recv(server, rest, sizeof(rest), 0);
        g_dll.TraceRecv(result, (INT_PTR)server, rest, sizeof(rest), 0);
    }
    // Each socket that exists is closed and traced, even when the exchange failed partway.
    for (SOCKET s : {client, server, listener}) {
        if (s == INVALID_SOCKET)
            continue;
        result = closesocket(s);
        g_dll.TraceCloseSocket(result, (INT_PTR)s);
    }
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: http_host LOG\n");
        return 2;
    }
    WSADATA data;
    // A null g_dll.module stops the run before any trace call is made.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0 || !g_dll.module) {
        fprintf(stderr, "http_host: no Winsock or no DLL\n");
        return 1;
    }
    // The DLL is given Winsock's own error functions before tracing starts.
    TRACE_ERROR_HANDLERS handlers = {WSAGetLastError, WSASetLastError};
    g_dll.TraceSetErrorHandlers(&handlers);
    if (!g_dll.TraceStart(argv[1], TRACE_HEXDUMP | TRACE_OVERWRITE)) {
        fprintf(stderr, "http_host: can't trace into %s\n", argv[1]);
        return 1;
    }
    bool ok = Exchange();
    // Tracing stops before Winsock is cleaned up. The exit status is 1 for any failure of the
    // exchange.
    g_dll.TraceStop();
    WSACleanup();
    if (!ok)
        fprintf(stderr, "http_host: the exchange failed\n");
    return ok ? 0 : 1;
}
