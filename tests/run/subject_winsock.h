// The test subject: a program that knows nothing of tracing. It links only
// the system's socket library (or loads it itself), talks to itself over
// the loopback interface through all 24 traced Winsock functions, and
// prints every call: the socket it was made on, its result, the socket
// error code and the last-error value it left, and the bytes it moved.
// Two calls fail on purpose: a read that would block (10035) and a
// connection refused (10061).
#ifndef TRACELOG_TEST_SUBJECT_WINSOCK_H
#define TRACELOG_TEST_SUBJECT_WINSOCK_H

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

// The Winsock functions the subject uses, each reached through a pointer
// that the program's way of binding fills in.
#define SUBJECT_WINSOCK_FUNCTIONS(X)                                                             \
    X(accept) X(bind) X(closesocket) X(connect) X(getaddrinfo) X(gethostname) X(getnameinfo)     \
    X(getpeername) X(getsockname) X(getsockopt) X(ioctlsocket) X(listen) X(recv) X(recvfrom)     \
    X(select) X(send) X(sendto) X(setsockopt) X(shutdown) X(socket) X(WSAAccept)                 \
    X(WSAAsyncSelect) X(WSAEnumNetworkEvents) X(WSAEventSelect) X(WSAStartup) X(WSACleanup)      \
    X(WSAGetLastError) X(freeaddrinfo)

struct WINSOCK {
#define SUBJECT_WINSOCK_MEMBER(name) decltype(&::name) name;
    SUBJECT_WINSOCK_FUNCTIONS(SUBJECT_WINSOCK_MEMBER)
#undef SUBJECT_WINSOCK_MEMBER
};

// Each subject program's way to Winsock: its import table, or LoadLibrary
// and GetProcAddress. False when a function is missing.
bool BindWinsock(WINSOCK *ws);

// One conversation on the calling thread, its printed lines appended to
// *out. False when a step went otherwise than planned.
bool Converse(const WINSOCK &ws, std::string *out);

// Datagrams back and forth on the calling thread until the process ends.
void KeepTalking(const WINSOCK &ws);

#endif
