// The bench's subject, a program that knows nothing of tracing: CALLS
// socket calls, half of them small sends over a loopback TCP connection and
// half the reads of each at the other end, timed inside the program so
// that starting it (and the hook in it) is not counted. Prints "CALLS
// SECONDS".
//   run_bench_subject CALLS
#include <winsock2.h>

#include <stdio.h>
#include <stdlib.h>

namespace
{

bool Connect(SOCKET *client, SOCKET *server)
{
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    *client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    BOOL noDelay = TRUE;
    bool ok = listener != INVALID_SOCKET && *client != INVALID_SOCKET &&
              bind(listener, (sockaddr *)&address, sizeof(address)) == 0 &&
              getsockname(listener, (sockaddr *)&address, &length) == 0 &&
              listen(listener, 1) == 0 &&
              connect(*client, (sockaddr *)&address, sizeof(address)) == 0 &&
              (*server = accept(listener, nullptr, nullptr)) != INVALID_SOCKET &&
              setsockopt(*client, IPPROTO_TCP, TCP_NODELAY, (const char *)&noDelay,
                         sizeof(noDelay)) == 0;
    closesocket(listener);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    long calls = argc > 1 ? atol(argv[1]) : 100000;
    WSADATA data;
    SOCKET client, server;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0 || !Connect(&client, &server)) {
        fprintf(stderr, "run_bench_subject: no loopback connection\n");
        return 1;
    }
    char message[16] = "0123456789abcde", received[16];
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (long i = 0; i < calls / 2; i++) {
        if (send(client, message, sizeof(message), 0) != (int)sizeof(message))
            return 1;
        for (int got = 0; got < (int)sizeof(received);) {
            int result = recv(server, received + got, sizeof(received) - got, 0);
            if (result <= 0)
                return 1;
            got += result;
        }
    }
    QueryPerformanceCounter(&end);
    printf("%ld %.6f\n", calls, (double)(end.QuadPart - start.QuadPart) / frequency.QuadPart);
    closesocket(client);
    closesocket(server);
    WSACleanup();
    return 0;
}
