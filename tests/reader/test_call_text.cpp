// Messages read as the 24 calls: each form the tracers write, the numbers
// and texts it holds, and the ways a call's text can fail to fit its form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "call_text.h"

namespace tracelog {
namespace {

// One message and what ParseCall should make of it. That covers the call, every argument as a
// number in order with pointers included, the bracketed texts in order, the result, and whether
// CallFailed reports a failure.
struct CallCase {
    const char *message;
    Call call;
    std::vector<int64_t> values;
    std::vector<std::string> texts;
    int64_t result;
    bool failed;
};

// The table holds at least one message per call, which EveryCallHasAForm relies on. A pointer
// followed by a lone space still gives an empty text. The getaddrinfo case shows that a text may
// itself hold "], ". Results of -1 and 11001 count as failures here.
const CallCase CALL_CASES[] = {
    {"accept(124, 0x68e87c, 0x68e86c) returned 140", Call::Accept, {124, 0x68e87c, 0x68e86c}, {},
     140, false},
    {"bind(124, 0x68e980 [127.0.0.1]:0, 16) returned 0", Call::Bind, {124, 0x68e980, 16},
     {"[127.0.0.1]:0"}, 0, false},
    {"bind(5, 0x0 [NULL], 16) returned -1", Call::Bind, {5, 0, 16}, {"[NULL]"}, -1, true},
    {"bind(5, 0x10 , 16) returned -1", Call::Bind, {5, 0x10, 16}, {""}, -1, true},
    {"closesocket(132) returned 0", Call::CloseSocket, {132}, {}, 0, false},
    {"connect(132, 0x68ea50 [127.0.0.1]:34351, 16) returned -1", Call::Connect,
     {132, 0x68ea50, 16}, {"[127.0.0.1]:34351"}, -1, true},
    {"connect(7, 0x1 [::1]:443, 28) returned 0", Call::Connect, {7, 1, 28}, {"[::1]:443"}, 0,
     false},
    {"getaddrinfo(0x42f1eb [localhost], 0x68ea28 [42477], 0x68ea50, 0x68ea14) returned 0",
     Call::GetAddrInfo, {0x42f1eb, 0x68ea28, 0x68ea50, 0x68ea14}, {"localhost", "42477"}, 0,
     false},
    {"getaddrinfo(0x1 [a], b], 0x0 [], 0x2, 0x3) returned 11001", Call::GetAddrInfo,
     {1, 0, 2, 3}, {"a], b", ""}, 11001, true},
    {"gethostname(0x68ea50 [vm], 256) returned 0", Call::GetHostName, {0x68ea50, 256}, {"vm"}, 0,
     false},
    {"gethostname(0x68ea50, 0) returned -1", Call::GetHostName, {0x68ea50, 0}, {}, -1, true},
    {"getnameinfo(0x68e55c, 16, 0x68e58f [localhost], 1025, 0x68e56f [52592], 32, 8) returned 0",
     Call::GetNameInfo, {0x68e55c, 16, 0x68e58f, 1025, 0x68e56f, 32, 8}, {"localhost", "52592"},
     0, false},
    {"getpeername(148, 0x68e55c, 0x68e548) returned 0", Call::GetPeerName, {148, 0x68e55c, 0x68e548},
     {}, 0, false},
    {"getsockname(140, 0x68e54c, 0x68e544) returned 0", Call::GetSockName, {140, 0x68e54c, 0x68e544},
     {}, 0, false},
    {"getsockopt(132, 65535, 2, 0x68ea28, 0x68ea50) returned 0", Call::GetSockOpt,
     {132, 65535, 2, 0x68ea28, 0x68ea50}, {}, 0, false},
    {"ioctlsocket(132, 0x8004667e, 0x68ea14) returned 0", Call::IoctlSocket,
     {132, 0x8004667e, 0x68ea14}, {}, 0, false},
    {"listen(124, 5) returned 0", Call::Listen, {124, 5}, {}, 0, false},
    {"recv(132, 0x68ea50, 64, 0) returned -1", Call::Recv, {132, 0x68ea50, 64, 0}, {}, -1, true},
    {"recvfrom(132, 0x68e950, 64, 0, 0x68ea50, 0x68e930) returned 10", Call::RecvFrom,
     {132, 0x68e950, 64, 0, 0x68ea50, 0x68e930}, {}, 10, false},
    {"select(0, 0x68e88c, 0x0, 0x0, 0x68e874) returned 1", Call::Select,
     {0, 0x68e88c, 0, 0, 0x68e874}, {}, 1, false},
    {"send(132, 0x42f201, 18, 0) returned 18", Call::Send, {132, 0x42f201, 18, 0}, {}, 18, false},
    {"sendto(140, 0x42f2fe, 10, 0, 0x68ea28, 16) returned 10", Call::SendTo,
     {140, 0x42f2fe, 10, 0, 0x68ea28, 16}, {}, 10, false},
    {"setsockopt(140, 65535, 4102, 0x68e98c, 4) returned 0", Call::SetSockOpt,
     {140, 65535, 4102, 0x68e98c, 4}, {}, 0, false},
    {"shutdown(140, 1) returned 0", Call::Shutdown, {140, 1}, {}, 0, false},
    {"socket(2, 1, 6) returned 132", Call::Socket, {2, 1, 6}, {}, 132, false},
    {"socket(2, 1, 6) returned -1", Call::Socket, {2, 1, 6}, {}, -1, true},
    {"WSAAccept(132, 0x68ea28, 0x68ea18, 0x4015b0, 0x0) returned 152", Call::WSAAccept,
     {132, 0x68ea28, 0x68ea18, 0x4015b0, 0}, {}, 152, false},
    {"WSAAsyncSelect(152, 0x70034, 0x8001, 0x21) returned 0", Call::WSAAsyncSelect,
     {152, 0x70034, 0x8001, 0x21}, {}, 0, false},
    {"WSAEnumNetworkEvents(132, 0x8c, 0x68ea50) returned 0", Call::WSAEnumNetworkEvents,
     {132, 0x8c, 0x68ea50}, {}, 0, false},
    {"WSAEventSelect(132, 0x8c, 0x8) returned 0", Call::WSAEventSelect, {132, 0x8c, 8}, {}, 0,
     false},
    // A 64-bit build prints wider pointers.
    {"send(4294967296, 0x7ff6a1b2c3d4, 5, 0) returned 5", Call::Send,
     {4294967296LL, 0x7ff6a1b2c3d4LL, 5, 0}, {}, 5, false},
};

class CallTable : public testing::TestWithParam<CallCase> {};

// ASSERT stops at a parse that is not a call, so the view's fields are read only when they were
// filled.
TEST_P(CallTable, Reads)
{
    const CallCase &c = GetParam();
    CallView view;
    ASSERT_EQ(ParseCall(c.message, &view), CallParse::Call) << c.message;
    EXPECT_EQ(view.call, c.call);
    // values holds valueCount entries, and only those are compared.
    EXPECT_EQ(std::vector<int64_t>(view.values, view.values + view.valueCount), c.values);
    std::vector<std::string> texts;
    // Each text is copied into a string so that the whole list compares at once.
    for (uint32_t i = 0; i < view.textCount; i++)
        texts.emplace_back(view.texts[i]);
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(view.result, c.result);
    EXPECT_EQ(CallFailed(view), c.failed);
}

// Each table entry runs as its own test case.
INSTANTIATE_TEST_SUITE_P(Calls, CallTable, testing::ValuesIn(CALL_CASES));

TEST(CallText, EveryCallHasAForm)
{
    // The 24 names, each read back by its own form.
    std::vector<std::string> seen;
    // The names come from the table's calls through CallName, so any call missing from the table
    // fails below.
    for (const CallCase &c : CALL_CASES)
        seen.push_back(CallName(c.call));
    // Every value from 0 to CALL_COUNT - 1 is cast to a Call, so the enumeration is taken as
    // contiguous from zero.
    for (size_t i = 0; i < CALL_COUNT; i++)
        EXPECT_NE(std::find(seen.begin(), seen.end(), CallName((Call)i)), seen.end())
            << CallName((Call)i);
}

TEST(CallText, MalformedAndOtherText)
{
    // Malformed is for a known call name whose text breaks its form. The cases are a missing
    // argument, an upper-case or unprefixed pointer, a missing or non-numeric result, extra or
    // missing spaces, a missing parenthesis, or getaddrinfo without its second text.
    const char *const malformed[] = {
        "send(132, 0x42f201, 18) returned 18",          // an argument short
        "send(132, 0x42F201, 18, 0) returned 18",       // upper-case pointer
        "send(132, 42f201, 18, 0) returned 18",         // no 0x
        "send(132, 0x42f201, 18, 0) returned",          // no result
        "send(132, 0x42f201, 18, 0) returned 18 ",      // trailing space
        "send(132, 0x42f201, 18, 0)returned 18",        // torn spacing
        "connect(132, 0x68ea50 [127.0.0.1]:1, 16 returned -1",
        "getaddrinfo(0x1 [a], 0x2, 0x3, 0x4) returned 0",
        "socket(2, 1, 6) returned x",
    };
    for (const char *message : malformed) {
        CallView view;
        EXPECT_EQ(ParseCall(message, &view), CallParse::Malformed) << message;
    }
    // NotACall is for text that does not start with one of the call names exactly. The cases are a
    // trace mark, plain text, an unknown or upper-case name, empty text and a lone parenthesis.
    const char *const other[] = {
        "started thread 0x0024 trace on 12-11-2026 12:05:02 Windows x86-6.1.7601 [9.5.9530.3421]",
        "hello (world)", "sendmsg(1, 2) returned 0", "", "(", "SEND(1, 0x0, 0, 0) returned 0",
        // Names of another length whose first eight bytes and length make
        // getsockname's name key: the one shorter ends like getsockname's
        // first ten bytes, the one longer reads past them.
        "getsockjam(132, 0x68ea50, 0x68e97c) returned 0",
        "getsock~namexyz(132, 0x68ea50, 0x68e97c) returned 0",
    };
    for (const char *message : other) {
        CallView view;
        EXPECT_EQ(ParseCall(message, &view), CallParse::NotACall) << message;
    }
}

TEST(CallText, SocketsAndData)
{
    CallView view;
    // For socket, the socket is the returned value, 300 here.
    ASSERT_EQ(ParseCall("socket(2, 2, 17) returned 300", &view), CallParse::Call);
    EXPECT_EQ(CallSocket(view), 300);
    EXPECT_TRUE(CallOpensSocket(view));
    // A failed accept opens nothing, and its socket is the listening one in the first argument.
    ASSERT_EQ(ParseCall("accept(124, 0x1, 0x2) returned -1", &view), CallParse::Call);
    EXPECT_FALSE(CallOpensSocket(view));
    EXPECT_EQ(CallSocket(view), 124);
    // select names no single socket and gives -1.
    ASSERT_EQ(ParseCall("select(0, 0x1, 0x0, 0x0, 0x2) returned 1", &view), CallParse::Call);
    EXPECT_EQ(CallSocket(view), -1);
    EXPECT_TRUE(CallMovesData(Call::RecvFrom));
    EXPECT_TRUE(CallSends(Call::SendTo));
    EXPECT_FALSE(CallSends(Call::Recv));
    ASSERT_EQ(ParseCall("connect(7, 0x1 [::1]:443, 28) returned 0", &view), CallParse::Call);
    // The bracketed address comes back with its port, as written.
    EXPECT_EQ(CallAddressText(view), "[::1]:443");
}

TEST(TraceMarks, StartedAndStopped)
{
    TraceMark mark;
    // A start mark carries the trace kind, the id in hex, the time, the platform up to the bracket
    // and the version inside it.
    ASSERT_TRUE(ParseTraceMark("started process 0x0A3C trace on 07-01-2019 18:02:50 Windows "
                               "x64-10.0.19045 [9.5.9530.3421]",
                               &mark));
    EXPECT_TRUE(mark.started);
    EXPECT_TRUE(mark.processTrace);
    EXPECT_EQ(mark.id, 0x0A3Cu);
    EXPECT_EQ(mark.timestamp, "07-01-2019 18:02:50");
    // The date is read as month, day, year, so 07-01 is the first of July.
    EXPECT_EQ(mark.wallSeconds, 1562004170);  // 2019-07-01T18:02:50 without a zone
    EXPECT_EQ(mark.platform, "Windows x64-10.0.19045");
    EXPECT_EQ(mark.version, "9.5.9530.3421");

    // A stop mark ends at the time, and its id may have more than four hex digits.
    ASSERT_TRUE(ParseTraceMark("stopped thread 0x1A2B3 trace on 12-31-2026 23:59:59", &mark));
    EXPECT_FALSE(mark.started);
    EXPECT_FALSE(mark.processTrace);
    EXPECT_EQ(mark.id, 0x1A2B3u);

    // Each of these is refused. The reasons are month 13, text after a stop's time, a kind other
    // than process or thread, an id shorter than four digits, and a start without platform and
    // version.
    const char *const notMarks[] = {
        "started thread 0x0024 trace on 13-11-2026 12:05:02 Windows x86-6.1.7601 [9.5]",
        "stopped thread 0x0024 trace on 12-11-2026 12:05:02 and more",
        "started fiber 0x0024 trace on 12-11-2026 12:05:02 Windows x86-6.1.7601 [9.5]",
        "stopped thread 0x24 trace on 12-11-2026 12:05:02",
        "started thread 0x0024 trace on 12-11-2026 12:05:02",
    };
    for (const char *text : notMarks)
        EXPECT_FALSE(ParseTraceMark(text, &mark)) << text;
}

TEST(CallText, NumbersOfEveryLength)
{
    // Decimal numbers up to 19 digits that fit 64 bits; hex up to 16 digits.
    // Each where a line's numbers sit: inside the arguments, and last.
    for (size_t digits = 1; digits <= 21; digits++) {
        std::string number(digits, '7');
        // Strings of the same length compare as their numbers do. So 19 sevens fit under the int64
        // maximum, and 20 or 21 sevens never do.
        bool fits = digits <= 18 || (digits == 19 && number <= "9223372036854775807");
        CallView view;
        CallParse inside = ParseCall("send(" + number + ", 0x1, 5, 0) returned 5", &view);
        ASSERT_EQ(inside, fits ? CallParse::Call : CallParse::Malformed) << digits;
        if (fits) {
            EXPECT_EQ(view.values[0], std::stoll(number)) << digits;
        }
        // The result is read with its minus sign, so the same digits are tried as a negative
        // number.
        CallParse last = ParseCall("send(1, 0x1, 5, 0) returned -" + number, &view);
        ASSERT_EQ(last, fits ? CallParse::Call : CallParse::Malformed) << digits;
        if (fits) {
            EXPECT_EQ(view.result, -std::stoll(number)) << digits;
        }

        std::string hex(digits, 'f');
        bool hexFits = digits <= 16;
        // Up to 16 hex digits fill 64 bits; for three digits the expected value is 0xfff.
        inside = ParseCall("send(1, 0x" + hex + ", 5, 0) returned 5", &view);
        ASSERT_EQ(inside, hexFits ? CallParse::Call : CallParse::Malformed) << digits;
        if (hexFits) {
            EXPECT_EQ((uint64_t)view.values[1], ~0ull >> (64 - 4 * digits)) << digits;
        }
    }
    // The int64 minimum is read as a result. Its magnitude without the sign is one past the
    // maximum and is refused.
    CallView view;
    ASSERT_EQ(ParseCall("send(1, 0x1, 5, 0) returned -9223372036854775808", &view),
              CallParse::Call);
    EXPECT_EQ(view.result, INT64_MIN);
    EXPECT_EQ(ParseCall("send(1, 0x1, 5, 0) returned 9223372036854775808", &view),
              CallParse::Malformed);
    // The trailing NUL byte is part of the message and makes it malformed.
    std::string nul = "send(1, 0x1, 5, 0) returned 5";
    nul += '\0';
    EXPECT_EQ(ParseCall(nul, &view), CallParse::Malformed);
}

TEST(CallText, LongTextsAreReadLikeShortOnes)
{
    // A host name of any length: a text longer than the parser copies is
    // read in place, to the same values and texts.
    for (size_t length : {1u, 900u, 1018u, 1019u, 1020u, 1100u, 3000u}) {
        std::string host(length, 'h');
        std::string message = "getaddrinfo(0x42f1eb [" + host +
                              "], 0x68ea28 [80], 0x68ea50, 0x68ea14) returned 11001";
        CallView view;
        ASSERT_EQ(ParseCall(message, &view), CallParse::Call) << length;
        ASSERT_EQ(view.textCount, 2u);
        EXPECT_EQ(view.texts[0], host);
        EXPECT_EQ(view.texts[1], "80");
        // Offset 22 is the length of "getaddrinfo(0x42f1eb [", so the first text points into
        // message itself at every length.
        EXPECT_EQ(view.texts[0].data(), message.data() + 22);  // a view of the message
        EXPECT_EQ(std::vector<int64_t>(view.values, view.values + view.valueCount),
                  (std::vector<int64_t>{0x42f1eb, 0x68ea28, 0x68ea50, 0x68ea14}));
        EXPECT_EQ(view.result, 11001);
        // Changing the result's last digit to x makes even a long message malformed.
        EXPECT_EQ(ParseCall(message.substr(0, message.size() - 1) + "x", &view),
                  CallParse::Malformed);
    }
}

}  // namespace
}  // namespace tracelog
