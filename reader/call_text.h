// The message of a text line read as one of the 24 traced calls, or as the
// started and stopped lines of a trace. Views into the message; no copies,
// no platform headers.
#ifndef TRACELOG_READER_CALL_TEXT_H
#define TRACELOG_READER_CALL_TEXT_H

#include <stdint.h>

#include <string_view>

namespace tracelog {

// In the order of the tracers' ordinals.
enum class Call : uint8_t {
    Accept,
    Bind,
    CloseSocket,
    Connect,
    GetAddrInfo,
    GetHostName,
    GetNameInfo,
    GetPeerName,
    GetSockName,
    GetSockOpt,
    IoctlSocket,
    Listen,
    Recv,
    RecvFrom,
    Select,
    Send,
    SendTo,
    SetSockOpt,
    Shutdown,
    Socket,
    WSAAccept,
    WSAAsyncSelect,
    WSAEnumNetworkEvents,
    WSAEventSelect,
    Count
};

const size_t CALL_COUNT = (size_t)Call::Count;
const size_t MAX_CALL_VALUES = 10;
const size_t MAX_CALL_TEXTS = 2;

// The traced function's name as the line shows it ("WSAAccept").
const char *CallName(Call call);

enum class CallParse : uint8_t {
    NotACall,   // the message names no traced function
    Malformed,  // it names one, but its arguments don't fit the call's form
    Call
};

// The fields asked of every call come first, so that they share a cache
// line with the first values.
struct CallView {
    Call call;
    uint32_t valueCount;
    uint32_t textCount;
    int64_t result;
    int64_t values[MAX_CALL_VALUES];  // the numbers, in the line's order
    std::string_view texts[MAX_CALL_TEXTS];  // bracketed and address texts
};

// stopAfter: the byte after the message may be read and is neither a digit
// nor a letter (the CR or LF that ends the line, the space before a code, a
// NUL); the message is then read in place rather than from a copy that
// ends in a zero byte.
CallParse ParseCall(std::string_view message, CallView *out, bool stopAfter = false);

// What a call's line says about it; asked of every call line, so written
// here for the compiler to fold into its callers.

// The result is the call's failure value.
inline bool CallFailed(const CallView &call)
{
    switch (call.call) {
    case Call::GetAddrInfo:
    case Call::GetHostName:
    case Call::GetNameInfo:
        return call.result != 0;
    default:
        return call.result == -1;
    }
}

// The first argument is a socket.
inline bool CallHasSocket(Call call)
{
    switch (call) {
    case Call::GetAddrInfo:
    case Call::GetHostName:
    case Call::GetNameInfo:
    case Call::Select:
    case Call::Socket:
        return false;
    default:
        return true;
    }
}

// The socket the call is about, or -1.
inline int64_t CallSocket(const CallView &call)
{
    if (call.call == Call::Socket)
        return call.result;
    return CallHasSocket(call.call) && call.valueCount > 0 ? call.values[0] : -1;
}

// socket, accept or WSAAccept that worked.
inline bool CallOpensSocket(const CallView &call)
{
    return (call.call == Call::Socket || call.call == Call::Accept ||
            call.call == Call::WSAAccept) &&
           call.result != -1;
}

// send, recv, sendto, recvfrom.
inline bool CallMovesData(Call call)
{
    return call == Call::Send || call == Call::Recv || call == Call::SendTo ||
           call == Call::RecvFrom;
}

// send, sendto.
inline bool CallSends(Call call)
{
    return call == Call::Send || call == Call::SendTo;
}

// The address text of bind and connect ("[127.0.0.1]:80", "[NULL]" or "").
inline std::string_view CallAddressText(const CallView &call)
{
    if ((call.call == Call::Bind || call.call == Call::Connect) && call.textCount > 0)
        return call.texts[0];
    return {};
}

// "started thread 0x0A3C trace on 07-01-2019 18:02:50 Windows x86-6.2.9200
// [9.5.9530.3421]" and "stopped process 0x0A3C trace on 07-01-2019 18:02:55".
struct TraceMark {
    bool started;        // else stopped
    bool processTrace;   // else a thread trace
    uint32_t id;
    int64_t wallSeconds;  // the date and time as seconds since 1970 (no zone)
    std::string_view timestamp;  // "07-01-2019 18:02:50"
    std::string_view platform;   // "Windows x86-6.2.9200" (started lines only)
    std::string_view version;    // "9.5.9530.3421" (started lines only)
};

bool ParseTraceMark(std::string_view message, TraceMark *out);

}  // namespace tracelog

#endif
