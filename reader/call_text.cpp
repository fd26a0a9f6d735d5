#include "call_text.h"

#include <string.h>

namespace tracelog {

namespace {

// The writer's message templates, with the Windows size prefixes: %Id and
// %d signed decimal, %Ix, %lx and %x lower-case hex, %s text.
struct CallForm {
    Call call;
    std::string_view name;
    const char *form;  // from the "(" on
};

const CallForm CALL_FORMS[] = {
    {Call::Accept, "accept", "(%Id, 0x%Ix, 0x%Ix) returned %Id"},
    {Call::Bind, "bind", "(%Id, 0x%Ix %s, %d) returned %d"},
    {Call::CloseSocket, "closesocket", "(%Id) returned %d"},
    {Call::Connect, "connect", "(%Id, 0x%Ix %s, %d) returned %d"},
    {Call::GetAddrInfo, "getaddrinfo", "(0x%Ix [%s], 0x%Ix [%s], 0x%Ix, 0x%Ix) returned %d"},
    {Call::GetHostName, "gethostname", "(0x%Ix [%s], %d) returned %d"},
    {Call::GetNameInfo, "getnameinfo", "(0x%Ix, %d, 0x%Ix [%s], %d, 0x%Ix [%s], %d, %d) returned %d"},
    {Call::GetPeerName, "getpeername", "(%Id, 0x%Ix, 0x%Ix) returned %d"},
    {Call::GetSockName, "getsockname", "(%Id, 0x%Ix, 0x%Ix) returned %d"},
    {Call::GetSockOpt, "getsockopt", "(%Id, %d, %d, 0x%Ix, 0x%Ix) returned %d"},
    {Call::IoctlSocket, "ioctlsocket", "(%Id, 0x%lx, 0x%Ix) returned %d"},
    {Call::Listen, "listen", "(%Id, %d) returned %d"},
    {Call::Recv, "recv", "(%Id, 0x%Ix, %d, %d) returned %d"},
    {Call::RecvFrom, "recvfrom", "(%Id, 0x%Ix, %d, %d, 0x%Ix, 0x%Ix) returned %d"},
    {Call::Select, "select", "(%d, 0x%Ix, 0x%Ix, 0x%Ix, 0x%Ix) returned %d"},
    {Call::Send, "send", "(%Id, 0x%Ix, %d, %d) returned %d"},
    {Call::SendTo, "sendto", "(%Id, 0x%Ix, %d, %d, 0x%Ix, %d) returned %d"},
    {Call::SetSockOpt, "setsockopt", "(%Id, %d, %d, 0x%Ix, %d) returned %d"},
    {Call::Shutdown, "shutdown", "(%Id, %d) returned %d"},
    {Call::Socket, "socket", "(%d, %d, %d) returned %Id"},
    {Call::WSAAccept, "WSAAccept", "(%Id, 0x%Ix, 0x%Ix, 0x%Ix, 0x%Ix) returned %Id"},
    {Call::WSAAsyncSelect, "WSAAsyncSelect", "(%Id, 0x%Ix, 0x%x, 0x%x) returned %d"},
    {Call::WSAEnumNetworkEvents, "WSAEnumNetworkEvents", "(%Id, 0x%Ix, 0x%Ix) returned %d"},
    {Call::WSAEventSelect, "WSAEventSelect", "(%Id, 0x%Ix, 0x%lx) returned %d"},
};

static_assert(sizeof(CALL_FORMS) / sizeof(CALL_FORMS[0]) == CALL_COUNT, "one form per call");

// gethostname's short form, for a failed call or one without a name buffer.
const char GETHOSTNAME_SHORT_FORM[] = "(0x%Ix, %d) returned %d";

// A form cut into pieces once: literal runs and conversions.
enum class Piece : uint8_t { Literal, Decimal, Hex, Text };

struct FormPiece {
    Piece piece;
    uint8_t length;  // literal length
    const char *literal;
};

const size_t MAX_FORM_PIECES = 40;

struct CompiledForm {
    FormPiece pieces[MAX_FORM_PIECES];
    size_t count = 0;
};

CompiledForm Compile(const char *form)
{
    CompiledForm compiled;
    while (*form && compiled.count < MAX_FORM_PIECES) {
        FormPiece &piece = compiled.pieces[compiled.count++];
        if (*form != '%') {
            const char *start = form;
            while (*form && *form != '%')
                form++;
            piece = {Piece::Literal, (uint8_t)(form - start), start};
            continue;
        }
        form++;
        while (*form == 'I' || *form == 'l')
            form++;
        char conversion = *form++;
        piece.piece = conversion == 's' ? Piece::Text : conversion == 'x' ? Piece::Hex : Piece::Decimal;
        piece.length = 0;
        piece.literal = nullptr;
    }
    return compiled;
}

struct CompiledForms {
    CompiledForm calls[CALL_COUNT];
    CompiledForm shortHostName;
    uint64_t nameKeys[CALL_COUNT];
};

// The first eight characters of a name mixed with its length: a quick
// filter before the whole comparison.
uint64_t NameKey(std::string_view name)
{
    uint64_t key = 0;
    size_t count = name.size() < 8 ? name.size() : 8;
    for (size_t i = 0; i < count; i++)
        key |= (uint64_t)(unsigned char)name[i] << (8 * i);
    return key ^ ((uint64_t)name.size() << 58);
}

const CompiledForms &Forms()
{
    static const CompiledForms forms = [] {
        CompiledForms built;
        for (size_t i = 0; i < CALL_COUNT; i++) {
            built.calls[i] = Compile(CALL_FORMS[i].form);
            built.nameKeys[i] = NameKey(CALL_FORMS[i].name);
        }
        built.shortHostName = Compile(GETHOSTNAME_SHORT_FORM);
        return built;
    }();
    return forms;
}

bool ReadDecimal(std::string_view text, size_t *at, int64_t *value)
{
    size_t i = *at;
    bool negative = i < text.size() && text[i] == '-';
    if (negative)
        i++;
    size_t first = i;
    uint64_t result = 0;
    while (i < text.size() && (unsigned)(text[i] - '0') < 10 && i - first < 19) {
        result = result * 10 + (uint64_t)(text[i] - '0');
        i++;
    }
    // 64-bit builds print pointer-sized values: nothing wider.
    if (i == first || result > (uint64_t)INT64_MAX + (negative ? 1 : 0))
        return false;
    *value = negative ? (int64_t)(0 - result) : (int64_t)result;
    *at = i;
    return true;
}

bool ReadLowerHex(std::string_view text, size_t *at, int64_t *value)
{
    size_t i = *at;
    uint64_t result = 0;
    while (i < text.size() && i - *at < 16) {
        char c = text[i];
        int digit;
        if ((unsigned)(c - '0') < 10)
            digit = c - '0';
        else if ((unsigned)(c - 'a') < 6)
            digit = c - 'a' + 10;
        else
            break;
        result = result * 16 + (uint64_t)digit;
        i++;
    }
    if (i == *at)
        return false;
    *value = (int64_t)result;
    *at = i;
    return true;
}

// Matches text[at..] against the pieces from `piece` on; a text piece tries
// every end at which the rest still matches (at most two texts, and lines
// are short).
bool MatchPieces(const CompiledForm &form, size_t piece, std::string_view text, size_t at,
                 CallView *out)
{
    for (; piece < form.count; piece++) {
        const FormPiece &p = form.pieces[piece];
        switch (p.piece) {
        case Piece::Literal: {
            // Literals are a few characters (", ", "0x"): a loop beats a call.
            if (text.size() - at < p.length)
                return false;
            const char *from = text.data() + at;
            for (uint8_t i = 0; i < p.length; i++) {
                if (from[i] != p.literal[i])
                    return false;
            }
            at += p.length;
            break;
        }
        case Piece::Decimal:
        case Piece::Hex: {
            if (out->valueCount >= MAX_CALL_VALUES)
                return false;
            int64_t value;
            bool read = p.piece == Piece::Hex ? ReadLowerHex(text, &at, &value)
                                              : ReadDecimal(text, &at, &value);
            if (!read)
                return false;
            out->values[out->valueCount++] = value;
            break;
        }
        case Piece::Text: {
            if (out->textCount >= MAX_CALL_TEXTS)
                return false;
            uint32_t textIndex = out->textCount++;
            uint32_t valueCount = out->valueCount;
            bool last = piece + 1 == form.count;
            char next = last ? 0 : form.pieces[piece + 1].literal[0];
            for (size_t end = at; end <= text.size(); end++) {
                if (last ? end != text.size() : (end >= text.size() || text[end] != next))
                    continue;
                out->texts[textIndex] = text.substr(at, end - at);
                out->valueCount = valueCount;
                out->textCount = textIndex + 1;
                if (MatchPieces(form, piece + 1, text, end, out))
                    return true;
            }
            return false;
        }
        }
    }
    return at == text.size();
}

bool MatchCall(const CompiledForm &form, std::string_view arguments, CallView *out)
{
    out->valueCount = 0;
    out->textCount = 0;
    if (!MatchPieces(form, 0, arguments, 0, out) || out->valueCount == 0)
        return false;
    out->result = out->values[--out->valueCount];
    return true;
}

bool ReadFixedDigits(std::string_view text, size_t at, size_t count, int *value)
{
    if (text.size() < at + count)
        return false;
    int result = 0;
    for (size_t i = 0; i < count; i++) {
        char c = text[at + i];
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + (c - '0');
    }
    *value = result;
    return true;
}

// Days from 1970-01-01 to a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, int month, int day)
{
    year -= month <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yearOfEra = year - era * 400;
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// "MM-DD-YYYY HH:MM:SS"
bool ReadTimestamp(std::string_view text, size_t at, int64_t *seconds)
{
    int month, day, year, hour, minute, second;
    if (text.size() < at + 19 || text[at + 2] != '-' || text[at + 5] != '-' ||
        text[at + 10] != ' ' || text[at + 13] != ':' || text[at + 16] != ':')
        return false;
    if (!ReadFixedDigits(text, at, 2, &month) || !ReadFixedDigits(text, at + 3, 2, &day) ||
        !ReadFixedDigits(text, at + 6, 4, &year) || !ReadFixedDigits(text, at + 11, 2, &hour) ||
        !ReadFixedDigits(text, at + 14, 2, &minute) || !ReadFixedDigits(text, at + 17, 2, &second))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    *seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

bool StartsWith(std::string_view text, std::string_view start)
{
    return text.size() >= start.size() && text.compare(0, start.size(), start) == 0;
}

}  // namespace

const char *CallName(Call call)
{
    size_t index = (size_t)call;
    return index < CALL_COUNT ? CALL_FORMS[index].name.data() : "?";
}

CallParse ParseCall(std::string_view message, CallView *out)
{
    size_t open = message.find('(');
    if (open == std::string_view::npos || open < 4 || open > 20)
        return CallParse::NotACall;
    std::string_view name = message.substr(0, open);
    const CompiledForms &forms = Forms();
    uint64_t key = NameKey(name);
    for (size_t i = 0; i < CALL_COUNT; i++) {
        const CallForm &form = CALL_FORMS[i];
        if (forms.nameKeys[i] != key || form.name.size() != name.size())
            continue;
        if (name.size() > 8 && memcmp(name.data() + 8, form.name.data() + 8, name.size() - 8))
            continue;
        std::string_view arguments = message.substr(open);
        out->call = form.call;
        if (MatchCall(forms.calls[i], arguments, out))
            return CallParse::Call;
        if (form.call == Call::GetHostName && MatchCall(forms.shortHostName, arguments, out))
            return CallParse::Call;
        return CallParse::Malformed;
    }
    return CallParse::NotACall;
}

bool CallFailed(const CallView &call)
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

bool CallHasSocket(Call call)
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

int64_t CallSocket(const CallView &call)
{
    if (call.call == Call::Socket)
        return call.result;
    return CallHasSocket(call.call) && call.valueCount > 0 ? call.values[0] : -1;
}

bool CallOpensSocket(const CallView &call)
{
    return (call.call == Call::Socket || call.call == Call::Accept ||
            call.call == Call::WSAAccept) &&
           call.result != -1;
}

bool CallMovesData(Call call)
{
    return call == Call::Send || call == Call::Recv || call == Call::SendTo ||
           call == Call::RecvFrom;
}

bool CallSends(Call call)
{
    return call == Call::Send || call == Call::SendTo;
}

std::string_view CallAddressText(const CallView &call)
{
    if ((call.call == Call::Bind || call.call == Call::Connect) && call.textCount > 0)
        return call.texts[0];
    return {};
}

bool ParseTraceMark(std::string_view message, TraceMark *out)
{
    size_t at;
    if (StartsWith(message, "started ")) {
        out->started = true;
        at = 8;
    } else if (StartsWith(message, "stopped ")) {
        out->started = false;
        at = 8;
    } else {
        return false;
    }
    std::string_view rest = message.substr(at);
    if (StartsWith(rest, "thread 0x")) {
        out->processTrace = false;
        at += 9;
    } else if (StartsWith(rest, "process 0x")) {
        out->processTrace = true;
        at += 10;
    } else {
        return false;
    }
    size_t idStart = at;
    uint32_t id = 0;
    while (at < message.size() && at - idStart < 8) {
        char c = message[at];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0)
            break;
        id = id * 16 + (uint32_t)digit;
        at++;
    }
    if (at - idStart < 4)
        return false;
    out->id = id;
    rest = message.substr(at);
    if (!StartsWith(rest, " trace on "))
        return false;
    at += 10;
    if (!ReadTimestamp(message, at, &out->wallSeconds))
        return false;
    out->timestamp = message.substr(at, 19);
    at += 19;
    out->platform = {};
    out->version = {};
    if (!out->started)
        return at == message.size();
    // " Windows x86-6.1.7601 [9.5.9530.3421]"
    rest = message.substr(at);
    size_t open = rest.rfind(" [");
    if (!StartsWith(rest, " Windows ") || open == std::string_view::npos || rest.back() != ']')
        return false;
    out->platform = rest.substr(1, open - 1);
    out->version = rest.substr(open + 2, rest.size() - open - 3);
    return true;
}

}  // namespace tracelog
