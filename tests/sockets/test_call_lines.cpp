// The call line of every tracer, exactly as it lands in the log, through
// the DLL bound by ordinal; the dumps of the four transfer tracers; the
// address text of bind; the length limit of a call line.
#include <algorithm>
#include <cstring>
#include <functional>

#include "socket_test_support.h"

namespace
{

// Buffers whose addresses appear in the expected lines: static, so the
// table can print them.
const unsigned char kInet4Name[16] = {2, 0, 0, 80, 127, 0, 0, 1};
// The first two bytes hold the family 23, bytes 2 and 3 hold the port 0x01bb, which is 443, and
// bytes 8 to 23 hold the address ::1, so the expected text is [::1]:443. kInet4Name above is read
// the same way: family 2, port 80, address 127.0.0.1.
const unsigned char kInet6Name[28] = {23, 0, 0x01, 0xbb, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0,  0, 0,    0,    0, 0, 0, 0, 0, 0, 0, 1};
// Family 1 is not printed as an address, so the connect row shows an empty text after the pointer,
// giving the line "... , 16".
const unsigned char kUnixName[16] = {1, 0, '/', 't', 'm', 'p'};
// The array sizes match the lengths passed in the rows: 256 for gethostname, and 1025 and 32 for
// getnameinfo below.
const char kHostName[256] = "myhost";
const char kNodeName[] = "localhost";
const char kService[] = "80";
const char kHostText[1025] = "example.org";
const char kServText[32] = "http";

// One tracer call with the layer code it runs under and the line it must write.
struct CallRow {
    const char *name;
    int code; // what the socket layer reports during the call
    std::function<void()> call;
    std::string expected; // the line from the level on
};

// Builds the table afresh on each call. The closures capture only the DLL pointer and the static
// buffers above, so they stay valid after this function returns. The expected lines put Hex of
// each buffer where the tracer prints that buffer's address.
std::vector<CallRow> TracerRows()
{
    TraceDll *d = &Dll();
    std::string name4 = Hex(kInet4Name);
    std::string name6 = Hex(kInet6Name);
    std::string host = Hex(kHostName);
    std::string node = Hex(kNodeName);
    std::string serv = Hex(kService);
    std::string hostText = Hex(kHostText);
    std::string servText = Hex(kServText);
    // The level rule the rows follow: a result of -1 (for getaddrinfo and getnameinfo, any nonzero
    // result) is a failure, written WRN under code 10035 or 11001 and ERR under the other codes
    // shown, with the layer's code appended in brackets. Any other result is INF without a code,
    // whatever the layer reports.
    return {
        {"accept", 10054,
         [d] { d->TraceAccept(316, 5, FakePointer(0x1234), FakeIntPointer(0x5678)); },
         "INF: accept(5, 0x1234, 0x5678) returned 316"},
        {"accept failed", 10054, [d] { d->TraceAccept(-1, -2, nullptr, nullptr); },
         "ERR: accept(-2, 0x0, 0x0) returned -1 [10054]"},
        {"accept would block", 10035, [d] { d->TraceAccept(-1, 5, nullptr, nullptr); },
         "WRN: accept(5, 0x0, 0x0) returned -1 [10035]"},
        {"bind", 0, [d] { d->TraceBind(0, 316, kInet4Name, 16); },
         "INF: bind(316, " + name4 + " [127.0.0.1]:80, 16) returned 0"},
        {"bind failed", 10048, [d] { d->TraceBind(-1, 316, nullptr, 0); },
         "ERR: bind(316, 0x0 [NULL], 0) returned -1 [10048]"},
        {"closesocket", 0, [d] { d->TraceCloseSocket(0, 316); },
         "INF: closesocket(316) returned 0"},
        {"closesocket failed", 10038, [d] { d->TraceCloseSocket(-1, -1); },
         "ERR: closesocket(-1) returned -1 [10038]"},
        {"connect", 0, [d] { d->TraceConnect(0, 316, kInet6Name, 28); },
         "INF: connect(316, " + name6 + " [::1]:443, 28) returned 0"},
        {"connect failed", 10061, [d] { d->TraceConnect(-1, 316, kInet4Name, 16); },
         "ERR: connect(316, " + name4 + " [127.0.0.1]:80, 16) returned -1 [10061]"},
        {"connect would block", 10035, [d] { d->TraceConnect(-1, 316, kInet4Name, 16); },
         "WRN: connect(316, " + name4 + " [127.0.0.1]:80, 16) returned -1 [10035]"},
        {"connect unknown family", 0, [d] { d->TraceConnect(0, 316, kUnixName, 16); },
         "INF: connect(316, " + Hex(kUnixName) + " , 16) returned 0"},
        {"getaddrinfo", 0,
         [d] {
             // getaddrinfo prints node and service each as a pointer followed by its text in
             // brackets; a null one prints as "0x0 []", and the two result pointers print as bare
             // hexadecimal.
             d->TraceGetAddrInfo(0, kNodeName, kService, FakePointer(0x1000), FakePointer(0x2000));
         },
         "INF: getaddrinfo(" + node + " [localhost], " + serv +
             " [80], 0x1000, 0x2000) returned 0"},
        {"getaddrinfo no service", 11001,
         [d] { d->TraceGetAddrInfo(11001, kNodeName, nullptr, nullptr, nullptr); },
         "WRN: getaddrinfo(" + node + " [localhost], 0x0 [], 0x0, 0x0) returned 11001 [11001]"},
        {"getaddrinfo no node", 11000,
         [d] { d->TraceGetAddrInfo(11000, nullptr, kService, nullptr, nullptr); },
         "ERR: getaddrinfo(0x0 [], " + serv + " [80], 0x0, 0x0) returned 11000 [11000]"},
        {"gethostname", 0, [d] { d->TraceGetHostName(0, kHostName, 256); },
         "INF: gethostname(" + host + " [myhost], 256) returned 0"},
        {"gethostname failed", 10014, [d] { d->TraceGetHostName(-1, kHostName, 256); },
         "ERR: gethostname(" + host + ", 256) returned -1 [10014]"},
        {"gethostname null name", 0, [d] { d->TraceGetHostName(0, nullptr, 256); },
         "INF: gethostname(0x0, 256) returned 0"},
        {"gethostname namelen 0", 0, [d] { d->TraceGetHostName(0, kHostName, 0); },
         "INF: gethostname(" + host + ", 0) returned 0"},
        {"gethostname namelen negative", 0, [d] { d->TraceGetHostName(0, kHostName, -5); },
         "INF: gethostname(" + host + ", -5) returned 0"},
        {"getnameinfo", 0,
         [d] {
             // Here the text shows because the buffer is not null and its length is not zero.
             // gethostname above behaves differently: it drops the bracketed text when the call
             // fails or namelen is 0 or negative, and a null name prints as a bare 0x0.
             d->TraceGetNameInfo(0, FakePointer(0x1234), 16, kHostText, 1025, kServText, 32, 8);
         },
         "INF: getnameinfo(0x1234, 16, " + hostText + " [example.org], 1025, " + servText +
             " [http], 32, 8) returned 0"},
        // The text rule looks at the lengths and pointers, not at the result.
        {"getnameinfo failed with text", 10022,
         [d] {
             d->TraceGetNameInfo(10022, FakePointer(0x1234), 16, kHostText, 1025, kServText, 32, 0);
         },
         "ERR: getnameinfo(0x1234, 16, " + hostText + " [example.org], 1025, " + servText +
             " [http], 32, 0) returned 10022 [10022]"},
        {"getnameinfo zero lengths", 11001,
         [d] {
             // A zero length gives empty brackets even though the buffer holds text.
             d->TraceGetNameInfo(11001, FakePointer(0x1234), 16, kHostText, 0, kServText, 0, 0);
         },
         "WRN: getnameinfo(0x1234, 16, " + hostText + " [], 0, " + servText +
             " [], 0, 0) returned 11001 [11001]"},
        {"getnameinfo null buffers", 0,
         [d] { d->TraceGetNameInfo(0, nullptr, 0, nullptr, 1025, nullptr, 32, 1); },
         "INF: getnameinfo(0x0, 0, 0x0 [], 1025, 0x0 [], 32, 1) returned 0"},
        {"getnameinfo huge hostlen", 0,
         [d] { d->TraceGetNameInfo(0, nullptr, 0, kHostText, 0xFFFFFFFF, nullptr, 0, 0); },
         "INF: getnameinfo(0x0, 0, " + hostText + " [example.org], -1, 0x0 [], 0, 0) returned 0"},
        {"getpeername", 10054,
         [d] { d->TraceGetPeerName(0, 316, FakePointer(0xabc0), FakeIntPointer(0xabd0)); },
         "INF: getpeername(316, 0xabc0, 0xabd0) returned 0"},
        {"getpeername failed", 10057, [d] { d->TraceGetPeerName(-1, 316, nullptr, nullptr); },
         "ERR: getpeername(316, 0x0, 0x0) returned -1 [10057]"},
        {"getsockname", 0,
         [d] { d->TraceGetSockName(0, 316, FakePointer(0xfffffff0), FakeIntPointer(0x7ffe0000)); },
         "INF: getsockname(316, 0xfffffff0, 0x7ffe0000) returned 0"},
        {"getsockname failed", 10022, [d] { d->TraceGetSockName(-1, 316, nullptr, nullptr); },
         "ERR: getsockname(316, 0x0, 0x0) returned -1 [10022]"},
        {"getsockopt", 0,
         [d] {
             // The level and option name print in decimal, so 0xffff becomes 65535 and 0x1006
             // becomes 4102.
             d->TraceGetSockOpt(0, 316, 0xffff, 0x1006, FakePointer(0x10), FakeIntPointer(0x14));
         },
         "INF: getsockopt(316, 65535, 4102, 0x10, 0x14) returned 0"},
        {"getsockopt failed", 10042, [d] { d->TraceGetSockOpt(-1, 316, -1, -2, nullptr, nullptr); },
         "ERR: getsockopt(316, -1, -2, 0x0, 0x0) returned -1 [10042]"},
        {"ioctlsocket FIONBIO", 0,
         [d] { d->TraceIoctlSocket(0, 316, (long)0x8004667eUL, FakePointer(0x1234)); },
         "INF: ioctlsocket(316, 0x8004667e, 0x1234) returned 0"},
        {"ioctlsocket failed", 10038, [d] { d->TraceIoctlSocket(-1, 999999, 0x4004667f, nullptr); },
         "ERR: ioctlsocket(999999, 0x4004667f, 0x0) returned -1 [10038]"},
        {"listen", 0, [d] { d->TraceListen(0, 316, 5); }, "INF: listen(316, 5) returned 0"},
        {"listen failed", 10022, [d] { d->TraceListen(-1, 316, 5); },
         "ERR: listen(316, 5) returned -1 [10022]"},
        // Only -1 is the failure value.
        {"listen other negative", 10022, [d] { d->TraceListen(-2, 316, 0x7fffffff); },
         "INF: listen(316, 2147483647) returned -2"},
        {"recv", 0, [d] { d->TraceRecv(0, 316, FakePointer(0x1234), 512, 2); },
         "INF: recv(316, 0x1234, 512, 2) returned 0"},
        {"recv failed", 10054, [d] { d->TraceRecv(-1, 316, FakePointer(0x1234), 512, 0); },
         "ERR: recv(316, 0x1234, 512, 0) returned -1 [10054]"},
        {"recvfrom", 0,
         [d] {
             // recvfrom prints its from and fromlen arguments only as pointers, with no address
             // text, unlike bind and connect.
             d->TraceRecvFrom(0, 316, FakePointer(0x1234), 512, 0, FakePointer(0x2000),
                              FakeIntPointer(0x2010));
         },
         "INF: recvfrom(316, 0x1234, 512, 0, 0x2000, 0x2010) returned 0"},
        {"recvfrom would block", 10035,
         [d] { d->TraceRecvFrom(-1, 316, FakePointer(0x1234), 512, 0, nullptr, nullptr); },
         "WRN: recvfrom(316, 0x1234, 512, 0, 0x0, 0x0) returned -1 [10035]"},
        {"select", 0,
         [d] { d->TraceSelect(1, 0, FakePointer(0x1000), nullptr, nullptr, FakePointer(0x2000)); },
         "INF: select(0, 0x1000, 0x0, 0x0, 0x2000) returned 1"},
        {"select timeout", 0, [d] { d->TraceSelect(0, 0, nullptr, nullptr, nullptr, nullptr); },
         "INF: select(0, 0x0, 0x0, 0x0, 0x0) returned 0"},
        {"select failed", 10093, [d] { d->TraceSelect(-1, 0, nullptr, nullptr, nullptr, nullptr); },
         "ERR: select(0, 0x0, 0x0, 0x0, 0x0) returned -1 [10093]"},
        {"send", 0, [d] { d->TraceSend(0, 316, FakePointer(0x1234), 0, 0); },
         "INF: send(316, 0x1234, 0, 0) returned 0"},
        {"send failed", 10053, [d] { d->TraceSend(-1, 316, FakePointer(0x1234), 100, 1); },
         "ERR: send(316, 0x1234, 100, 1) returned -1 [10053]"},
        {"sendto", 0,
         [d] { d->TraceSendTo(0, 316, FakePointer(0x1234), 0, 0, FakePointer(0x2000), 16); },
         "INF: sendto(316, 0x1234, 0, 0, 0x2000, 16) returned 0"},
        {"sendto failed", 10051,
         [d] { d->TraceSendTo(-1, 316, FakePointer(0x1234), 10, 0, FakePointer(0x2000), 28); },
         "ERR: sendto(316, 0x1234, 10, 0, 0x2000, 28) returned -1 [10051]"},
        {"setsockopt", 0, [d] { d->TraceSetSockOpt(0, 316, 6, 1, FakePointer(0x1234), 4); },
         "INF: setsockopt(316, 6, 1, 0x1234, 4) returned 0"},
        {"setsockopt failed", 10042,
         [d] { d->TraceSetSockOpt(-1, 316, 0xffff, 0x80, nullptr, -4); },
         "ERR: setsockopt(316, 65535, 128, 0x0, -4) returned -1 [10042]"},
        {"shutdown", 0, [d] { d->TraceShutdown(0, 316, 2); }, "INF: shutdown(316, 2) returned 0"},
        {"shutdown failed", 10057, [d] { d->TraceShutdown(-1, 316, 1); },
         "ERR: shutdown(316, 1) returned -1 [10057]"},
        {"socket", 0, [d] { d->TraceSocket(316, 2, 1, 6); }, "INF: socket(2, 1, 6) returned 316"},
        {"socket failed", 10047, [d] { d->TraceSocket(-1, 23, 2, 17); },
         "ERR: socket(23, 2, 17) returned -1 [10047]"},
        // A socket handle with the top bit set prints signed and is not a failure.
        {"socket top bit", 0, [d] { d->TraceSocket((INT_PTR) ~(UINT_PTR)15, 2, 1, 0); },
         "INF: socket(2, 1, 0) returned -16"},
        {"WSAAccept", 0,
         [d] {
             // The callback data prints in hexadecimal, and the tracer's result 400 becomes the
             // returned value.
             d->TraceWSAAccept(400, 5, FakePointer(0x1234), FakeIntPointer(0x5678),
                               FakePointer(0x9abc), 0xdeadbeef);
         },
         "INF: WSAAccept(5, 0x1234, 0x5678, 0x9abc, 0xdeadbeef) returned 400"},
        {"WSAAccept would block", 10035,
         [d] { d->TraceWSAAccept(-1, 5, nullptr, nullptr, nullptr, 0); },
         "WRN: WSAAccept(5, 0x0, 0x0, 0x0, 0x0) returned -1 [10035]"},
        {"WSAAccept failed", 10024, [d] { d->TraceWSAAccept(-1, 5, nullptr, nullptr, nullptr, 0); },
         "ERR: WSAAccept(5, 0x0, 0x0, 0x0, 0x0) returned -1 [10024]"},
        {"WSAAsyncSelect", 0,
         [d] { d->TraceWSAAsyncSelect(0, 316, (HWND)FakePointer(0x10a2), 0x401, 0x2b); },
         "INF: WSAAsyncSelect(316, 0x10a2, 0x401, 0x2b) returned 0"},
        {"WSAAsyncSelect failed", 10022,
         [d] { d->TraceWSAAsyncSelect(-1, 316, nullptr, 0xffffffff, -1); },
         "ERR: WSAAsyncSelect(316, 0x0, 0xffffffff, 0xffffffff) returned -1 [10022]"},
        {"WSAEnumNetworkEvents", 0,
         [d] {
             // Handles print as hexadecimal pointers, just like the buffers.
             d->TraceWSAEnumNetworkEvents(0, 316, (HANDLE)FakePointer(0x1a4), FakePointer(0x1234));
         },
         "INF: WSAEnumNetworkEvents(316, 0x1a4, 0x1234) returned 0"},
        {"WSAEnumNetworkEvents failed", 10038,
         [d] { d->TraceWSAEnumNetworkEvents(-1, -5, nullptr, nullptr); },
         "ERR: WSAEnumNetworkEvents(-5, 0x0, 0x0) returned -1 [10038]"},
        {"WSAEventSelect", 0,
         [d] { d->TraceWSAEventSelect(0, 316, (HANDLE)FakePointer(0x1a4), 0x2b); },
         "INF: WSAEventSelect(316, 0x1a4, 0x2b) returned 0"},
        {"WSAEventSelect failed", 10022,
         [d] { d->TraceWSAEventSelect(-1, 316, nullptr, (long)0x80000000UL); },
         "ERR: WSAEventSelect(316, 0x0, 0x80000000) returned -1 [10022]"},
    };
}

using CallLines = SocketTraceTest;

// One row at a time: the row's single line, the handlers' bracket around
// it, and the thread's Win32 error code left as it was.
TEST_F(CallLines, EveryTracerWritesItsExactLine)
{
    // Default flags; the trace stays on for every row, and each row is judged only by the lines it
    // adds.
    StartTrace();
    for (const CallRow &row : TracerRows()) {
        SCOPED_TRACE(row.name);
        // Reset the events so that each row checks only the handler calls its own tracer makes.
        FakeSocketLayer &layer = ThisThreadLayer();
        layer.events.clear();
        layer.code = row.code;
        size_t before = LineCount();
        // Writing the log could change the thread's last error, so a distinctive value is set here
        // and checked again after the call.
        SetLastError(0x2345);
        row.call();
        EXPECT_EQ(GetLastError(), 0x2345u);
        std::vector<std::string> lines = LinesSince(before);
        // ASSERT stops the whole test at the first row that writes no line or more than one.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(LineFromLevel(lines[0]), row.expected);
        // Exactly two handler events, 'G' and then 'S', both carrying the row's code; an extra
        // call, a different order or a changed code fails the row.
        std::vector<HandlerEvent> bracket = {{'G', row.code, 0}, {'S', row.code, 0}};
        EXPECT_EQ(layer.events, bracket);
        // The layer's code must still be the row's code after the tracer has run.
        EXPECT_EQ(layer.code, row.code);
    }
}

// Pointer-sized arguments print whole: on x64 a socket above 2^32, a
// buffer above 4 GiB, callback data and handles with all 64 bits; the
// 32-bit arguments ("%d", "%ld", "%x") stay 32 bits.
TEST_F(CallLines, PointerSizedArgumentsPrintWhole)
{
    StartTrace();
    // Both the inputs and the expected text depend on the pointer width of the build.
    const bool wide = sizeof(void *) == 8;
    // On x64 the socket needs more than 32 bits: 0x123456789AB is 1250999896491 in decimal, and
    // cutting it to 32 bits would leave 0x456789AB. On 32 bits, 0x7FFFFFF0 is 2147483632 and stays
    // positive.
    const INT_PTR socket = wide ? (INT_PTR)0x123456789AB : (INT_PTR)0x7FFFFFF0;
    const UINT_PTR above = wide ? (UINT_PTR)0xFEDCBA9876543210ull : (UINT_PTR)0xFEDCBA98u;
    const std::string s = wide ? "1250999896491" : "2147483632";
    // Lowercase hexadecimal with a 0x prefix and every digit kept.
    const std::string p = wide ? "0xfedcba9876543210" : "0xfedcba98";
    TraceDll *d = &Dll();
    // Each row mixes pointer-sized arguments, which must print at full width, with 32-bit ones:
    // (long)0xFFFFFFFF prints as 0xffffffff whatever the build, and 0x401 and 0x21 keep their
    // width.
    const CallRow rows[] = {
        {"accept", 0, [&] { d->TraceAccept(socket, socket, FakePointer(above), nullptr); },
         "INF: accept(" + s + ", " + p + ", 0x0) returned " + s},
        {"socket", 0, [&] { d->TraceSocket(socket, 2, 1, 6); },
         "INF: socket(2, 1, 6) returned " + s},
        {"recv", 0, [&] { d->TraceRecv(0, socket, FakePointer(above), 64, 0); },
         "INF: recv(" + s + ", " + p + ", 64, 0) returned 0"},
        {"WSAAccept", 0,
         [&] {
             // The callback data is a DWORD_PTR, so it is printed at full width like a pointer.
             d->TraceWSAAccept(socket, socket, nullptr, nullptr, FakePointer(above),
                               (DWORD_PTR)above);
         },
         "INF: WSAAccept(" + s + ", 0x0, 0x0, " + p + ", " + p + ") returned " + s},
        {"WSAEventSelect", 0,
         [&] { d->TraceWSAEventSelect(0, socket, (HANDLE)above, (long)0xFFFFFFFF); },
         "INF: WSAEventSelect(" + s + ", " + p + ", 0xffffffff) returned 0"},
        {"WSAAsyncSelect", 0, [&] { d->TraceWSAAsyncSelect(0, socket, (HWND)above, 0x401, 0x21); },
         "INF: WSAAsyncSelect(" + s + ", " + p + ", 0x401, 0x21) returned 0"},
        {"ioctlsocket", 0, [&] { d->TraceIoctlSocket(0, socket, (long)0x8004667E, nullptr); },
         "INF: ioctlsocket(" + s + ", 0x8004667e, 0x0) returned 0"},
    };
    for (const CallRow &row : rows) {
        SCOPED_TRACE(row.name);
        size_t before = LineCount();
        row.call();
        std::vector<std::string> lines = LinesSince(before);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(LineFromLevel(lines[0]), row.expected);
    }
}

// Once this thread's trace has stopped and no other is live, a tracer calls
// no handler and adds nothing to the file that trace wrote.
TEST_F(CallLines, NoLiveTraceMeansNoHandlerCallAndNoLine)
{
    // Starting and stopping straight away leaves a file with exactly the start and stop lines, and
    // no live trace.
    StartTrace();
    StopTrace();
    ASSERT_EQ(Dll().TraceActiveCount(), 0);
    // A snapshot of the whole file, so that any byte a tracer appends shows up, not only whole
    // lines.
    const std::string written = ReadFileBytes(path);
    ASSERT_EQ(ReadLogLines(path).size(), 2u) << "the start and stop lines";
    // The same rows as the first test, now with no trace live.
    for (const CallRow &row : TracerRows()) {
        SCOPED_TRACE(row.name);
        ThisThreadLayer().events.clear();
        SetLastError(0x2345);
        row.call();
        // Not even the 'G' and 'S' bracket may appear: without a live trace the tracer does not
        // touch the layer at all.
        EXPECT_TRUE(ThisThreadLayer().events.empty());
        EXPECT_EQ(GetLastError(), 0x2345u);
        EXPECT_EQ(ReadFileBytes(path), written);
    }
}

// The transfer tracers dump exactly the `result` bytes that were moved,
// right after the call line, and nothing for 0 or -1.
TEST_F(CallLines, TransferDumpsCoverExactlyTheResultBytes)
{
    // Twenty-six distinct letters, so each dump line shows which offset it came from.
    static const char kData[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const void *buffer = kData;
    // The call line prints the buffer's address, so its Hex text goes into every expected first
    // line.
    std::string bufferText = Hex(buffer);
    struct DumpRow {
        const char *tracer;
        int result;
        std::string lineAfterBuffer; // the call line after its buffer argument
    };
    // Each row gives the tracer's result; the dump must hold exactly that many bytes of kData.
    const DumpRow rows[] = {
        {"send", 4, ", 10, 0) returned 4"},
        {"send", 0, ", 10, 0) returned 0"},
        {"send", -1, ", 10, 0) returned -1 [10054]"},
        {"send", 17, ", 26, 0) returned 17"},
        {"recv", 4, ", 10, 0) returned 4"},
        {"recv", 16, ", 26, 0) returned 16"},
        {"recv", 0, ", 10, 0) returned 0"},
        {"recv", -1, ", 10, 0) returned -1 [10054]"},
        {"sendto", 4, ", 10, 0, 0x0, 0) returned 4"},
        {"sendto", -1, ", 10, 0, 0x0, 0) returned -1 [10054]"},
        {"recvfrom", 9, ", 10, 0, 0x0, 0x0) returned 9"},
        {"recvfrom", 0, ", 10, 0, 0x0, 0x0) returned 0"},
    };
    StartTrace();
    std::string moduleName = HostProgramName();
    // Set once for every row, so each -1 row ends in " [10054]" and is written as ERR.
    ThisThreadLayer().code = 10054;
    for (const DumpRow &row : rows) {
        std::string tracer = row.tracer;
        SCOPED_TRACE(tracer + " returning " + std::to_string(row.result));
        // The buffer length given to the tracer covers the result: results 16 and 17 use 26, and
        // the others use 10.
        int len = row.result > 10 ? 26 : 10;
        size_t before = LineCount();
        if (tracer == "send")
            Dll().TraceSend(row.result, 316, buffer, len, 0);
        else if (tracer == "recv")
            Dll().TraceRecv(row.result, 316, buffer, len, 0);
        else if (tracer == "sendto")
            Dll().TraceSendTo(row.result, 316, buffer, len, 0, nullptr, 0);
        else
            Dll().TraceRecvFrom(row.result, 316, buffer, len, 0, nullptr, nullptr);
        // Only a result of -1 is ERR; 0 and the positive results are INF.
        std::vector<std::string> expected = {(row.result == -1 ? "ERR: " : "INF: ") + tracer +
                                             "(316, " + bufferText + row.lineAfterBuffer};
        // Dump lines hold 16 bytes each. For a result of 17 that gives offset 0 with A through P
        // and offset 16 with Q alone; a result of 4 gives one line ABCD. For 0 or -1 the loop
        // never runs, so only the call line is expected.
        for (int offset = 0; offset < row.result; offset += 16) {
            std::string bytes(kData + offset, (size_t)std::min(16, row.result - offset));
            expected.push_back(DumpLine(moduleName, offset, bytes));
        }
        std::vector<std::string> lines = LinesSince(before);
        // Only the call line is cut to its level; the dump lines are compared whole against
        // DumpLine, which is built with the host program's name.
        if (!lines.empty())
            lines[0] = LineFromLevel(lines[0]);
        EXPECT_EQ(lines, expected);
    }
}

// Builds a 28-byte name in the same layout as kInet6Name. The family 23 goes in byte 0, the port
// is written high byte first into bytes 2 and 3 (443 gives 0x01, 0xbb), and each of the eight
// groups is written high byte first into bytes 8 to 23. groups must hold eight values.
std::vector<unsigned char> Inet6Name(std::vector<unsigned> groups, unsigned port)
{
    std::vector<unsigned char> name(28, 0);
    name[0] = 23;
    name[2] = (unsigned char)(port >> 8);
    name[3] = (unsigned char)port;
    for (size_t i = 0; i < 8; i++) {
        name[8 + 2 * i] = (unsigned char)(groups[i] >> 8);
        name[9 + 2 * i] = (unsigned char)groups[i];
    }
    name[24] = 7; // a scope identifier, never printed
    return name;
}

TEST_F(CallLines, BindShowsTheAddressText)
{
    struct AddressRow {
        std::vector<unsigned char> name; // empty: a null name
        int namelen;
        const char *text;
    };
    // The rows show how addresses are printed. The longest run of zero groups becomes "::", and
    // with two equal runs the first one wins, giving 1::2:0:0:0. A ::ffff prefix prints its last
    // 32 bits as dotted IPv4. A null name prints [NULL], and families 0 and 1 print nothing.
    const AddressRow rows[] = {
        {Inet6Name({0, 0, 0, 0, 0, 0, 0, 1}, 443), 28, "[::1]:443"},
        {Inet6Name({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}, 443), 28, "[2001:db8::1]:443"},
        {Inet6Name({0, 0, 0, 0, 0, 0xffff, 0x0102, 0x0304}, 443), 28, "[::ffff:1.2.3.4]:443"},
        {Inet6Name({0xfe80, 0, 0, 0, 0, 0, 0, 0}, 443), 28, "[fe80::]:443"},
        {Inet6Name({1, 0, 0, 0, 2, 0, 0, 0}, 443), 28, "[1::2:0:0:0]:443"},
        {Inet6Name({0, 0, 0, 0, 0, 0, 0, 0}, 65535), 28, "[::]:65535"},
        {{2, 0, 0, 80, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 16, "[127.0.0.1]:80"},
        {{2, 0, 0xff, 0xff, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0},
         16,
         "[255.255.255.255]:65535"},
        {{}, 16, "[NULL]"},
        {{0, 0, 0, 80, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 16, ""},
        {{1, 0, 0, 80, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 16, ""},
        // The family's two bytes are little-endian: 0x0200 is not AF_INET.
        {{0, 2, 0, 80, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 16, ""},
    };
    StartTrace();
    for (const AddressRow &row : rows) {
        SCOPED_TRACE(row.text);
        const void *name = row.name.empty() ? nullptr : row.name.data();
        size_t before = LineCount();
        Dll().TraceBind(0, 5, name, row.namelen);
        std::vector<std::string> lines = LinesSince(before);
        ASSERT_EQ(lines.size(), 1u);
        // The address text follows the pointer after one space, so an empty text leaves "pointer ,
        // 16" in the line.
        EXPECT_EQ(LineFromLevel(lines[0]), "INF: bind(5, " + Hex(name) + " " + row.text + ", " +
                                               std::to_string(row.namelen) + ") returned 0");
    }
}

// A call line of 1023 characters is written whole, one of 1024 or more
// not at all; the " [code]" of a failed call comes on top.
TEST_F(CallLines, LineOf1024CharactersIsDropped)
{
    // Static, so it starts zeroed: the final memset fills all but the last byte, and that last
    // byte stays the terminator of a 5999-character node.
    static char node[6000];
    // The pointer text has a fixed length within a run, so the node's length can be worked out to
    // make the whole message hit an exact size.
    std::string prefix = "getaddrinfo(" + Hex(node) + " [";
    std::string suffix = "], 0x0 [], 0x0, 0x0) returned ";
    struct LengthRow {
        size_t messageLength; // before the " [code]"
        int result;
        bool written;
    };
    const LengthRow rows[] = {
        {1023, 0, true},
        {1024, 0, false},
        {1023, 10054, true},
        {1025, 10054, false},
    };
    StartTrace();
    ThisThreadLayer().code = 10054;
    for (const LengthRow &row : rows) {
        SCOPED_TRACE(row.messageLength);
        std::string resultText = std::to_string(row.result);
        // messageLength counts from "getaddrinfo(" through the result, without the level or the "
        // [code]". A result of 10054 adds five characters against one for the result 0, so for the
        // same messageLength the node is four characters shorter.
        size_t nodeLength = row.messageLength - prefix.size() - suffix.size() - resultText.size();
        std::string nodeText(nodeLength, 'n');
        // Copying the terminator as well ends the node exactly here, even when an earlier row left
        // longer text in the buffer.
        memcpy(node, nodeText.c_str(), nodeLength + 1);
        size_t before = LineCount();
        Dll().TraceGetAddrInfo(row.result, node, nullptr, nullptr, nullptr);
        std::vector<std::string> lines = LinesSince(before);
        if (!row.written) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        std::string message = prefix + nodeText + suffix + resultText;
        // Checks the arithmetic above, so that a wrongly sized node cannot make the row pass or
        // fail for the wrong reason.
        ASSERT_EQ(message.size(), row.messageLength);
        EXPECT_EQ(LineFromLevel(lines[0]),
                  row.result ? "ERR: " + message + " [10054]" : "INF: " + message);
    }
    // A node name far beyond the limit is not cut down to fit: no line.
    memset(node, 'n', sizeof(node) - 1);
    // If the tracer cut the line down to fit instead of dropping it, the line count would grow.
    size_t before = LineCount();
    Dll().TraceGetAddrInfo(0, node, nullptr, nullptr, nullptr);
    EXPECT_EQ(LineCount(), before);
}

} // namespace
