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

struct CallView {
    Call call;
    int64_t values[MAX_CALL_VALUES];  // the numbers, in the line's order
    uint32_t valueCount;
    std::string_view texts[MAX_CALL_TEXTS];  // bracketed and address texts
    uint32_t textCount;
    int64_t result;
};

CallParse ParseCall(std::string_view message, CallView *out);

// What a call's line says about it.
bool CallFailed(const CallView &call);         // result is the failure value
bool CallHasSocket(Call call);                 // first argument is a socket
int64_t CallSocket(const CallView &call);      // that socket, or -1
bool CallOpensSocket(const CallView &call);    // socket, accept, WSAAccept that worked
bool CallMovesData(Call call);                 // send, recv, sendto, recvfrom
bool CallSends(Call call);                     // send, sendto
// The address text of bind and connect ("[127.0.0.1]:80", "[NULL]" or "").
std::string_view CallAddressText(const CallView &call);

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
