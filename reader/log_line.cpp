/*
 * Classifies one line's bytes without copying them. An empty line is bad, a line starting with a
 * space is read as a dump, and any other line is read as text whose program ends at the first
 * space that a complete head follows. Each kind has a quick path (the word scan for a common text
 * head, SSE2 for a common dump line) that accepts only good lines. Each also has a
 * column-by-column reader that names what is wrong. Text attempts report their HeadProgress, and
 * the furthest one picks the fault. Results land in LineView fields that point into the caller's
 * bytes.
 */
#include "log_line.h"

#include <ctype.h>
#include <string.h>

#include "byte_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tracelog {

namespace {

// Indexed by LineFault, so the entries must stay in the enum's order.
const char *const FAULT_TEXT[(size_t)LineFault::Count] = {
    "no fault",
    "the file ends inside this line (no CR LF)",
    "line ends in LF without CR",
    "carriage return inside the line",
    "line longer than any the writer makes",
    "empty line",
    "text without a line head (foreign text, or the rest of a message that held a line feed)",
    "bad key column",
    "bad elapsed column",
    "bad level (INF, WRN or ERR)",
    "WRN or ERR line without [code] at its end",
    "bad dump offset",
    "bad dump hex column",
    "dump character column differs from the bytes",
};

inline int HexDigit(char c)
{
    // Callers here treat a negative value as a byte that is not an upper-case hex digit.
    return UPPER_HEX(c);
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "%04lX" or "%04X" at line[*at]: 4 to 8 upper-case hex digits, no leading
// zero beyond the fourth digit.
bool ReadHexColumn(std::string_view line, size_t *at, uint32_t *value)
{
    size_t start = *at;
    size_t end = start;
    uint32_t result = 0;
    // Up to nine digits are scanned, so a ninth digit makes the column fail instead of being left
    // behind; its overflowed result is thrown away. "0ABC" passes, "0ABCD" fails as padded, and
    // "1ABCD" passes as 0x1ABCD.
    while (end < line.size() && end - start < 9) {
        int digit = HexDigit(line[end]);
        if (digit < 0)
            break;
        result = result * 16 + (uint32_t)digit;
        end++;
    }
    size_t digits = end - start;
    if (digits < 4 || digits > 8 || (digits > 4 && line[start] == '0'))
        return false;
    *value = result;
    *at = end;
    return true;
}

// "%04ld": a signed decimal at least 4 characters wide, sign included.
bool ReadElapsedColumn(std::string_view line, size_t *at, int32_t *value)
{
    size_t start = *at;
    size_t end = start;
    bool negative = end < line.size() && line[end] == '-';
    if (negative)
        end++;
    size_t first = end;
    int64_t result = 0;
    // Up to 11 digits are summed in 64 bits, so an oversized column cannot overflow before it is
    // rejected. The width counts the sign: "-001" and "0012" pass, "00012" and "-0001" fail as
    // padded past four characters, and "12" fails as too narrow.
    while (end < line.size() && IsDigit(line[end]) && end - first < 11) {
        result = result * 10 + (line[end] - '0');
        end++;
    }
    size_t width = end - start;
    if (end == first || width < 4 || end - first > 10)
        return false;
    if (width > 4 && line[first] == '0')
        return false;
    if (negative)
        result = -result;
    if (result < INT32_MIN || result > INT32_MAX)
        return false;
    *value = (int32_t)result;
    *at = end;
    return true;
}

// Splits " [code]" off the end of a WRN or ERR message.
bool SplitCode(std::string_view rest, std::string_view *message, int32_t *code)
{
    // The shortest rest accepted is four bytes such as " [0]", which leaves an empty message.
    if (rest.size() < 4 || rest.back() != ']')
        return false;
    size_t close = rest.size() - 1;
    size_t at = close;
    // Walks digits back from the ']'. In "hello [42]" close is 9, the digits start at 7, '[' is at
    // 6 and ' ' at 5, so the message is "hello" and the code is 42; "x [-7]" gives -7.
    while (at > 0 && IsDigit(rest[at - 1]) && close - at < 11)
        at--;
    if (at == close)
        return false;
    size_t digits = at;
    bool negative = at > 0 && rest[at - 1] == '-';
    if (negative)
        at--;
    if (at < 2 || rest[at - 1] != '[' || rest[at - 2] != ' ')
        return false;
    int64_t value = 0;
    for (size_t i = digits; i < close; i++)
        value = value * 10 + (rest[i] - '0');
    if (negative)
        value = -value;
    // More than 10 digits, or a value outside int32_t, rejects the code.
    if (close - digits > 10 || value < INT32_MIN || value > INT32_MAX)
        return false;
    *message = rest.substr(0, at - 2);
    *code = (int32_t)value;
    return true;
}

// How far a head attempt got; the furthest attempt names the fault.
enum HeadProgress { HEAD_NONE, HEAD_KEY, HEAD_ELAPSED, HEAD_LEVEL, HEAD_CODE };

// "INF: ", "WRN: " or "ERR: " at line[at], as one word of four bytes and
// a space.
bool ReadLevel(std::string_view line, size_t at, Level *out)
{
    if (line.size() < at + 5 || line[at + 4] != ' ')
        return false;
    // Both sides come from the same LoadBytes, so the comparison does not depend on byte order;
    // the three level words are built once, on the first call.
    uint32_t word = LoadBytes<uint32_t>(line.data() + at);
    static const uint32_t INF = LoadBytes<uint32_t>("INF:"), WRN = LoadBytes<uint32_t>("WRN:"),
                          ERR = LoadBytes<uint32_t>("ERR:");
    if (word == INF)
        *out = Level::Inf;
    else if (word == WRN)
        *out = Level::Wrn;
    else if (word == ERR)
        *out = Level::Err;
    else
        return false;
    return true;
}

// The level on, once the key and elapsed columns are read.
HeadProgress ReadLevelOn(std::string_view line, size_t at, TextFields *text)
{
    // Failing here means the key and elapsed columns were good, hence HEAD_ELAPSED; a WRN or ERR
    // line without a code stops at HEAD_LEVEL.
    if (!ReadLevel(line, at, &text->level))
        return HEAD_ELAPSED;
    std::string_view rest(line.data() + at + 5, line.size() - at - 5);
    text->code = 0;
    // INF lines keep the whole rest as their message, with code 0.
    if (text->level == Level::Inf) {
        text->message = rest;
        return HEAD_CODE;
    }
    if (!SplitCode(rest, &text->message, &text->code))
        return HEAD_LEVEL;
    return HEAD_CODE;
}

// Reads "KEY ELAPSED LEVEL: message" from line[at], the program being
// line[0, at-1).
HeadProgress ReadTextHead(std::string_view line, size_t at, TextFields *text)
{
#if TRACELOG_WORD_SCAN
    // The usual shape, "1120 0000 ": a 4-digit key and a 4-digit elapsed
    // time, read in two words.
    if (line.size() - at >= 2 * WORD_BYTES) {
        uint64_t first = LoadWord(line.data() + at);
        uint64_t second = LoadWord(line.data() + at + WORD_BYTES);
        // These shifts read byte 4 and byte 9 of the head as the spaces and bytes 5 to 8 as the
        // elapsed digits, which is why the level is read at at + 10. Only unsigned four-digit
        // columns match; any other head falls through to the column readers.
        uint64_t elapsed = first >> 40 | second << 24;
        if ((NonHexBytes(first, true) & 0x80808080u) == 0 && (first >> 32 & 0xFF) == ' ' &&
            (NonDigitBytes(elapsed) & 0x80808080u) == 0 && (second >> 8 & 0xFF) == ' ') {
            text->key = HexWordValue(first, 4);
            text->elapsed = (int32_t)DecimalWordValue(elapsed, 4);
            return ReadLevelOn(line, at + 10, text);
        }
    }
#endif
    // A bad key gives HEAD_NONE and a bad elapsed column gives HEAD_KEY.
    if (!ReadHexColumn(line, &at, &text->key) || at >= line.size() || line[at] != ' ')
        return HEAD_NONE;
    at++;
    if (!ReadElapsedColumn(line, &at, &text->elapsed) || at >= line.size() || line[at] != ' ')
        return HEAD_KEY;
    return ReadLevelOn(line, at + 1, text);
}

LineFault FaultOfProgress(HeadProgress progress)
{
    // Each progress names the last column read, so the fault is the column after it.
    switch (progress) {
    case HEAD_NONE:
        return LineFault::NoHead;
    case HEAD_KEY:
        return LineFault::BadElapsed;
    case HEAD_ELAPSED:
        return LineFault::BadLevel;
    case HEAD_LEVEL:
        return LineFault::MissingCode;
    default:
        return LineFault::None;
    }
}

// A text line: the program is everything before the first space after
// which a whole head follows (a program name may itself hold spaces).
LineFault ParseTextLine(std::string_view line, std::string_view hint, TextFields *text)
{
    // The hint is only a shortcut: when the previous program fits but the head does not, the full
    // scan below still runs.
    if (!hint.empty() && line.size() > hint.size() && line[hint.size()] == ' ' &&
        SameBytes(line.data(), hint.data(), hint.size())) {
        if (ReadTextHead(line, hint.size() + 1, text) == HEAD_CODE) {
            text->program = line.substr(0, hint.size());
            return LineFault::None;
        }
    }
    HeadProgress best = HEAD_NONE;
    size_t limit = line.size() < MAX_PROGRAM_LENGTH + 1 ? line.size() : MAX_PROGRAM_LENGTH + 1;
    // Each space from index 1 is a candidate end of the program, so a program is never empty and
    // never longer than MAX_PROGRAM_LENGTH. In "my app 1120 0000 INF: hi" the space at 2 fails at
    // the key; the space at 6 reads a whole head, and the program is "my app". A later success
    // overwrites the fields that failed attempts wrote.
    for (size_t space = 1; space < limit; space++) {
        if (line[space] != ' ')
            continue;
        HeadProgress progress = ReadTextHead(line, space + 1, text);
        if (progress == HEAD_CODE) {
            text->program = line.substr(0, space);
            return LineFault::None;
        }
        // Keeps the furthest attempt, which decides the fault if no space reads a whole head.
        if (progress > best)
            best = progress;
    }
    // A hex-looking word after the first space that is no key (lower case,
    // too short, too long, padded) names the key column as the fault, even
    // if a later space reads further.
    size_t first = line.find(' ');
    if (first != std::string_view::npos && first + 1 < line.size()) {
        size_t end = first + 1;
        // isxdigit also accepts lower case, so "prog 12ab 0000 INF: x" reaches ReadHexColumn and
        // is a BadKey; at most 10 characters are scanned.
        while (end < line.size() && end - first <= 10 && isxdigit((unsigned char)line[end]))
            end++;
        if (end > first + 1 && end < line.size() && line[end] == ' ') {
            size_t at = first + 1;
            uint32_t key;
            if (!ReadHexColumn(line, &at, &key) || at != end)
                return LineFault::BadKey;
        }
    }
    return FaultOfProgress(best);
}

#if defined(__SSE2__)
// The high bit of each of the 16 bytes that is an upper-case hex digit, as
// a 16-bit mask.
inline unsigned UpperHexBytes(__m128i bytes)
{
    // The comparisons are signed, so bytes 0x80 and above are negative and never count as hex.
    const __m128i belowZero = _mm_set1_epi8('0' - 1), aboveNine = _mm_set1_epi8('9' + 1);
    const __m128i belowA = _mm_set1_epi8('A' - 1), aboveF = _mm_set1_epi8('F' + 1);
    __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(bytes, belowZero), _mm_cmplt_epi8(bytes, aboveNine));
    __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(bytes, belowA), _mm_cmplt_epi8(bytes, aboveF));
    return (unsigned)_mm_movemask_epi8(_mm_or_si128(digit, letter));
}

inline unsigned BytesEqual(__m128i bytes, __m128i expected)
{
    return (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, expected));
}

inline __m128i Load16(const char *at)
{
    return _mm_loadu_si128((const __m128i *)at);
}

// The common dump line, with a 4-digit offset, held against its layout
// sixteen bytes a step. True only for a good line; any other is left to
// ParseDumpLine, which says what is wrong with it.
bool ReadDumpLineQuickly(std::string_view line, DumpFields *dump)
{
    const char *bytes = line.data();
    const size_t size = line.size();
    const __m128i spaces = _mm_set1_epi8(' ');
    size_t at = 0;
    for (;;) {
        // Each 16-byte load follows this size check; an indent that leaves fewer than 16 bytes
        // goes to the slow path.
        if (size - at < 16)
            return false;
        unsigned notSpace = ~BytesEqual(Load16(bytes + at), spaces) & 0xFFFF;
        if (notSpace) {
            at += (size_t)__builtin_ctz(notSpace);
            break;
        }
        at += 16;
    }
    // OFFSET "  " HEX " " CHARS: 6 + 48 + 1 + 1 to 16 bytes.
    const size_t head = 6 + 3 * DUMP_BYTES_PER_LINE + 1;
    // head is 55 bytes, so a good line runs from at + 56 to at + 71 bytes and count is 1 to 16; 60
    // bytes after the indent give 5 bytes. These bounds also keep the three hex loads inside the
    // line.
    if (size < at + head + 1 || size > at + head + DUMP_BYTES_PER_LINE)
        return false;
    uint32_t count = (uint32_t)(size - at - head);
    const char *offset = bytes + at;
    int high = HexDigit(offset[0]), middle = HexDigit(offset[1]), low = HexDigit(offset[2]);
    // Exactly four offset digits, the last one '0', make the offset a multiple of 16; wider
    // offsets go to the slow path.
    if ((high | middle | low) < 0 || offset[3] != '0' || offset[4] != ' ' || offset[5] != ' ')
        return false;
    const char *hex = offset + 6;
    __m128i first = Load16(hex), second = Load16(hex + 16), third = Load16(hex + 32);
    // Slot 7 ends in ':' when it holds a byte; every other slot in a space.
    __m128i separators = count > 7 ? _mm_insert_epi16(spaces, ':' << 8 | ' ', 3) : spaces;
    uint64_t isHex = UpperHexBytes(first) | (uint64_t)UpperHexBytes(second) << 16 |
                     (uint64_t)UpperHexBytes(third) << 32;
    uint64_t isLaidOut = BytesEqual(first, spaces) | (uint64_t)BytesEqual(second, separators) << 16 |
                         (uint64_t)BytesEqual(third, spaces) << 32;
    const uint64_t digitPlaces = 0x6DB6DB6DB6DBull;  // the first two of every three
    // wanted marks the digit places of the first count slots; for count 2 that is places 0, 1, 3
    // and 4. Every other of the 48 places must hold its separator, or a space past the last byte;
    // the shift reaches at most 48, so it cannot overflow.
    uint64_t wanted = digitPlaces & ((1ull << (3 * count)) - 1);
    if ((isHex & wanted) != wanted || (isLaidOut | wanted) != (1ull << 48) - 1 ||
        hex[3 * DUMP_BYTES_PER_LINE] != ' ')
        return false;
    const char *chars = hex + 3 * DUMP_BYTES_PER_LINE + 1;
    unsigned differ = 0;
    for (uint32_t i = 0; i < count; i++) {
        unsigned char byte = (unsigned char)(HexDigit(hex[3 * i]) << 4 | HexDigit(hex[3 * i + 1]));
        dump->bytes[i] = byte;
        // byte - 0x20u < 0x5Fu holds only for 0x20 to 0x7E. Differences are OR-ed together, so one
        // test after the loop covers every byte. dump->bytes is written even for a refused line,
        // and ParseDumpLine then rewrites it.
        differ |= (unsigned char)chars[i] ^ (byte - 0x20u < 0x5Fu ? byte : (unsigned char)'.');
    }
    if (differ)
        return false;
    dump->indent = (uint32_t)at;
    dump->offset = (uint32_t)(high << 12 | middle << 8 | low << 4);
    dump->count = count;
    return true;
}
#endif

LineFault ParseDumpLine(std::string_view line, DumpFields *dump)
{
#if defined(__SSE2__)
    // The quick path answers only for good lines; any other line is read again so its fault can be
    // named.
    if (ReadDumpLineQuickly(line, dump))
        return LineFault::None;
#endif
    size_t at = 0;
    while (at < line.size() && line[at] == ' ')
        at++;
    dump->indent = (uint32_t)at;
    // The offset must be a multiple of 16 and must be followed by two spaces.
    if (!ReadHexColumn(line, &at, &dump->offset) || line.size() < at + 2 || line[at] != ' ' ||
        line[at + 1] != ' ' || dump->offset % DUMP_BYTES_PER_LINE != 0)
        return LineFault::BadDumpOffset;
    at += 2;
    const size_t hexWidth = 3 * DUMP_BYTES_PER_LINE;
    if (line.size() < at + hexWidth)
        return LineFault::BadDumpHex;
    const char *cell = line.data() + at;
    uint32_t count = 0;
    // Slots are read until the first one without two hex digits; the 8th byte's separator must be
    // ':'.
    while (count < DUMP_BYTES_PER_LINE) {
        int high = HexDigit(cell[0]);
        int low = HexDigit(cell[1]);
        if (high < 0 || low < 0)
            break;
        if (cell[2] != (count == 7 ? ':' : ' '))
            return LineFault::BadDumpHex;
        dump->bytes[count++] = (unsigned char)(high * 16 + low);
        cell += 3;
    }
    if (count == 0)
        return LineFault::BadDumpHex;
    // Slots past the last byte must be blank, so a byte after a gap is BadDumpHex.
    for (uint32_t slot = count; slot < DUMP_BYTES_PER_LINE; slot++, cell += 3) {
        if (cell[0] != ' ' || cell[1] != ' ' || cell[2] != ' ')
            return LineFault::BadDumpHex;
    }
    dump->count = count;
    at += hexWidth;
    // The character column holds exactly one character per byte, with nothing after it.
    if (line.size() < at + 2 || line[at] != ' ' || line.size() - at - 1 != count)
        return LineFault::BadDumpChars;
    const char *chars = line.data() + at + 1;
    for (uint32_t i = 0; i < count; i++) {
        unsigned char byte = dump->bytes[i];
        char shown = (byte >= 0x20 && byte <= 0x7E) ? (char)byte : '.';
        if (chars[i] != shown)
            return LineFault::BadDumpChars;
    }
    return LineFault::None;
}

}  // namespace

const char *DescribeLineFault(LineFault fault)
{
    size_t index = (size_t)fault;
    // Values at or past Count get a fixed text instead of reading beyond the table.
    return index < (size_t)LineFault::Count ? FAULT_TEXT[index] : "unknown fault";
}

void ParseLogLine(std::string_view line, LineView *out, std::string_view hint)
{
    out->raw = line;
    out->fault = LineFault::None;
    // An empty line has no shape and reports the Empty fault.
    if (line.empty()) {
        out->shape = LineShape::Bad;
        out->fault = LineFault::Empty;
        return;
    }
    // A leading space always means a dump line; such a line is never tried as text.
    if (line[0] == ' ') {
        LineFault fault = ParseDumpLine(line, &out->dump);
        if (fault == LineFault::None) {
            out->shape = LineShape::Dump;
            return;
        }
        out->shape = LineShape::Bad;
        out->fault = fault;
        return;
    }
    LineFault fault = ParseTextLine(line, hint, &out->text);
    out->shape = fault == LineFault::None ? LineShape::Text : LineShape::Bad;
    out->fault = fault;
}

}  // namespace tracelog
