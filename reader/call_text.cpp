#include "call_text.h"

#include <string.h>

#include <array>
#include <utility>

#include "byte_scan.h"

namespace tracelog {

namespace {

// The writer's message templates, with the Windows size prefixes: %Id and
// %d signed decimal, %Ix, %lx and %x lower-case hex, %s text.
struct CallForm {
    Call call;
    std::string_view name;
    const char *form;  // from the "(" on
};

constexpr CallForm CALL_FORMS[] = {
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
constexpr char GETHOSTNAME_SHORT_FORM[] = "(0x%Ix, %d) returned %d";

// A form cut, at compile time, into steps: a literal run, then one
// conversion or the end of the text. Each number and text has its place in
// the call's values and texts.
enum class Conversion : uint8_t { Decimal, Hex, Text, End };

struct FormStep {
    const char *literal = "";
    uint8_t length = 0;
    Conversion conversion = Conversion::End;
    uint8_t slot = 0;  // the number's index in values, or the text's in texts
};

const size_t MAX_FORM_STEPS = 12;

struct CompiledForm {
    FormStep steps[MAX_FORM_STEPS];
    size_t count = 0;
    size_t values = 0;  // the result included
    size_t texts = 0;
};

constexpr CompiledForm Compile(const char *form)
{
    CompiledForm compiled;
    for (;;) {
        FormStep &step = compiled.steps[compiled.count++];
        step.literal = form;
        while (*form && *form != '%')
            form++;
        step.length = (uint8_t)(form - step.literal);
        if (!*form) {
            step.conversion = Conversion::End;
            return compiled;
        }
        form++;
        while (*form == 'I' || *form == 'l')
            form++;
        char conversion = *form++;
        if (conversion == 's') {
            step.conversion = Conversion::Text;
            step.slot = (uint8_t)compiled.texts++;
        } else {
            step.conversion = conversion == 'x' ? Conversion::Hex : Conversion::Decimal;
            step.slot = (uint8_t)compiled.values++;
        }
    }
}

// The 24 forms in the calls' order, then gethostname's short form.
const size_t FORM_COUNT = CALL_COUNT + 1;
const size_t SHORT_HOST_NAME_FORM = CALL_COUNT;

template <size_t F>
constexpr CompiledForm COMPILED_FORM =
    Compile(F < CALL_COUNT ? CALL_FORMS[F].form : GETHOSTNAME_SHORT_FORM);

template <size_t... F>
constexpr bool FormsFit(std::index_sequence<F...>)
{
    bool fit = true;
    for (const CompiledForm &form : {COMPILED_FORM<F>...}) {
        fit = fit && form.count <= MAX_FORM_STEPS && form.values >= 1 &&
              form.values <= MAX_CALL_VALUES && form.texts <= MAX_CALL_TEXTS;
    }
    return fit;
}
static_assert(FormsFit(std::make_index_sequence<FORM_COUNT>()), "the forms fit their tables");

// Names found by their first eight bytes and their length, through a
// table with one slot per name.
const size_t MAX_NAME_LENGTH = 20;
constexpr uint64_t NameKey(const char *name, size_t length)
{
    uint64_t key = 0;
    for (size_t i = 0; i < length && i < WORD_BYTES; i++)
        key |= (uint64_t)(unsigned char)name[i] << (8 * i);
    return key ^ ((uint64_t)length << 58);
}

const unsigned NAME_SLOT_BITS = 6;
const uint8_t NO_NAME = 0xFF;

constexpr unsigned NameSlot(uint64_t key, uint64_t multiplier)
{
    return (unsigned)((key * multiplier) >> (64 - NAME_SLOT_BITS));
}

struct NameTable {
    uint64_t multiplier = 0;
    uint64_t keys[CALL_COUNT] = {};
    uint8_t calls[1u << NAME_SLOT_BITS] = {};
};

constexpr NameTable MakeNameTable()
{
    NameTable table;
    for (size_t i = 0; i < CALL_COUNT; i++)
        table.keys[i] = NameKey(CALL_FORMS[i].name.data(), CALL_FORMS[i].name.size());
    // The first odd multiplier of a simple sequence that gives every name
    // a slot of its own.
    for (uint64_t multiplier = 0x9E3779B97F4A7C15ull;; multiplier += 0x632BE59BD9B4E01Aull) {
        for (uint8_t &slot : table.calls)
            slot = NO_NAME;
        bool clash = false;
        for (size_t i = 0; i < CALL_COUNT && !clash; i++) {
            uint8_t &slot = table.calls[NameSlot(table.keys[i], multiplier | 1)];
            clash = slot != NO_NAME;
            slot = (uint8_t)i;
        }
        if (!clash) {
            table.multiplier = multiplier | 1;
            return table;
        }
    }
}

constexpr NameTable NAMES = MakeNameTable();

// The text a form is matched against: the call's arguments, either in
// place and followed by a byte that is no digit or letter, or copied and
// followed by a zero byte (`padded` either way): a byte that ends every run
// of digits, so that they are read without counting. Texts found are views
// of origin at the same offsets.
struct Subject {
    const char *bytes;
    size_t size;
    bool padded;
    const char *origin;
};

// Byte by byte, each step checked against the end: long or negative
// numbers, and texts too long to copy.
bool ReadDecimalBytes(const Subject &text, size_t *at, int64_t *value)
{
    size_t i = *at;
    const char *bytes = text.bytes;
    bool negative = i < text.size && bytes[i] == '-';
    if (negative)
        i++;
    size_t first = i;
    uint64_t result = 0;
    while (i < text.size && (unsigned)(bytes[i] - '0') < 10 && i - first < 19) {
        result = result * 10 + (uint64_t)(bytes[i] - '0');
        i++;
    }
    // 64-bit builds print pointer-sized values: nothing wider.
    if (i == first || result > (uint64_t)INT64_MAX + (negative ? 1 : 0))
        return false;
    *value = negative ? (int64_t)(0 - result) : (int64_t)result;
    *at = i;
    return true;
}

const size_t MAX_HEX_DIGITS = 16;

bool ReadLowerHexBytes(const Subject &text, size_t *at, int64_t *value)
{
    size_t i = *at;
    uint64_t result = 0;
    int digit;
    while (i < text.size && i - *at < MAX_HEX_DIGITS &&
           (digit = LOWER_HEX(text.bytes[i])) >= 0) {
        result = result * 16 + (uint64_t)digit;
        i++;
    }
    if (i == *at)
        return false;
    *value = (int64_t)result;
    *at = i;
    return true;
}

inline bool ReadDecimal(const Subject &text, size_t *at, int64_t *value)
{
    // Up to 17 digits cannot overflow: no count, no sign, no end to check.
    const size_t quick = 17;
    if (text.padded) {
        const char *from = text.bytes + *at;
        unsigned digit = (unsigned char)from[0] - '0';
        if (digit < 10) {
            uint64_t result = digit;
            size_t count = 1;
            while ((digit = (unsigned char)from[count] - '0') < 10 && count <= quick) {
                result = result * 10 + digit;
                count++;
            }
            if (count <= quick) {
                *value = (int64_t)result;
                *at += count;
                return true;
            }
        }
    }
    return ReadDecimalBytes(text, at, value);
}

inline bool ReadLowerHex(const Subject &text, size_t *at, int64_t *value)
{
    if (!text.padded)
        return ReadLowerHexBytes(text, at, value);
    const char *from = text.bytes + *at;
    uint64_t result = 0;
    size_t count = 0;
    int digit;
    while (count < MAX_HEX_DIGITS && (digit = LOWER_HEX(from[count])) >= 0) {
        result = result * 16 + (uint64_t)digit;
        count++;
    }
    if (count == 0)
        return false;
    *value = (int64_t)result;
    *at += count;
    return true;
}

template <size_t F, size_t S>
inline bool MatchLiteral(const Subject &text, size_t at)
{
    constexpr const FormStep &step = COMPILED_FORM<F>.steps[S];
    if constexpr (step.length == 0)
        return true;
    return text.size - at >= step.length &&
           SameBytes(text.bytes + at, step.literal, step.length);
}

// Matches text[at..] against form F from step S on; a text tries every end
// at which the rest still matches (at most two texts, and lines are short).
// Each form's steps become straight code, with no choice left for the
// running program but whether the bytes fit.
template <size_t F, size_t S>
bool MatchFrom(const Subject &text, size_t at, CallView *out)
{
    constexpr const FormStep &step = COMPILED_FORM<F>.steps[S];
    if (!MatchLiteral<F, S>(text, at))
        return false;
    at += step.length;
    if constexpr (step.conversion == Conversion::End) {
        return at == text.size;
    } else if constexpr (step.conversion == Conversion::Text) {
        constexpr const FormStep &following = COMPILED_FORM<F>.steps[S + 1];
        constexpr bool last = following.conversion == Conversion::End && following.length == 0;
        for (size_t end = at; end <= text.size; end++) {
            if (last ? end != text.size
                     : (end >= text.size || text.bytes[end] != following.literal[0]))
                continue;
            out->texts[step.slot] = std::string_view(text.origin + at, end - at);
            if (MatchFrom<F, S + 1>(text, end, out))
                return true;
        }
        return false;
    } else {
        int64_t value;
        bool read = step.conversion == Conversion::Hex ? ReadLowerHex(text, &at, &value)
                                                       : ReadDecimal(text, &at, &value);
        if (!read)
            return false;
        out->values[step.slot] = value;
        return MatchFrom<F, S + 1>(text, at, out);
    }
}

template <size_t F>
bool MatchForm(const Subject &arguments, CallView *out)
{
    if (!MatchFrom<F, 0>(arguments, 0, out))
        return false;
    constexpr size_t values = COMPILED_FORM<F>.values;
    out->valueCount = (uint32_t)(values - 1);
    out->textCount = (uint32_t)COMPILED_FORM<F>.texts;
    out->result = out->values[values - 1];
    return true;
}

using FormMatcher = bool (*)(const Subject &, CallView *);

template <size_t... F>
constexpr std::array<FormMatcher, sizeof...(F)> MakeMatchers(std::index_sequence<F...>)
{
    return {&MatchForm<F>...};
}

constexpr std::array<FormMatcher, FORM_COUNT> MATCHERS =
    MakeMatchers(std::make_index_sequence<FORM_COUNT>());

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

// Where the name before "(" ends, or 0. The longest name has 20
// characters: no need to look further.
size_t NameLength(std::string_view message)
{
    const size_t limit = MAX_NAME_LENGTH + 1;
#if TRACELOG_WORD_SCAN
    if (message.size() >= 3 * WORD_BYTES) {
        for (size_t at = 0; at < limit; at += WORD_BYTES) {
            uint64_t open = BytesEqualTo(LoadWord(message.data() + at), '(');
            if (open)
                return at + LeadingBytes(open) < limit ? at + LeadingBytes(open) : 0;
        }
        return 0;
    }
#endif
    for (size_t at = 0; at < limit && at < message.size(); at++) {
        if (message[at] == '(')
            return at;
    }
    return 0;
}

}  // namespace

const char *CallName(Call call)
{
    size_t index = (size_t)call;
    return index < CALL_COUNT ? CALL_FORMS[index].name.data() : "?";
}

CallParse ParseCall(std::string_view message, CallView *out, bool stopAfter)
{
    size_t open = NameLength(message);
    if (open < 4)
        return CallParse::NotACall;
    uint64_t key = 0;
#if TRACELOG_WORD_SCAN
    if (open >= WORD_BYTES)
        key = LoadWord(message.data()) ^ ((uint64_t)open << 58);
    else
#endif
        key = NameKey(message.data(), open);
    uint8_t index = NAMES.calls[NameSlot(key, NAMES.multiplier)];
    if (index == NO_NAME || NAMES.keys[index] != key)
        return CallParse::NotACall;
    const CallForm &form = CALL_FORMS[index];
    // The key holds the length only in the bits it shares with the eighth
    // byte: another length with another eighth byte can make the same key.
    if (form.name.size() != open)
        return CallParse::NotACall;
    if (open > WORD_BYTES &&
        !SameBytes(message.data() + WORD_BYTES, form.name.data() + WORD_BYTES, open - WORD_BYTES))
        return CallParse::NotACall;

    std::string_view arguments = message.substr(open);
    Subject subject = {arguments.data(), arguments.size(), stopAfter, arguments.data()};
    char padded[1024];
    if (!stopAfter && arguments.size() < sizeof(padded)) {
        memcpy(padded, arguments.data(), arguments.size());
        padded[arguments.size()] = 0;
        subject.bytes = padded;
        subject.padded = true;
    }
    out->call = form.call;
    if (MATCHERS[index](subject, out))
        return CallParse::Call;
    if (form.call == Call::GetHostName && MATCHERS[SHORT_HOST_NAME_FORM](subject, out))
        return CallParse::Call;
    return CallParse::Malformed;
}

bool ParseTraceMark(std::string_view message, TraceMark *out)
{
    // Most lines are calls: "st" rules them out at once.
    if (message.size() < 2 || message[0] != 's' || message[1] != 't')
        return false;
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
