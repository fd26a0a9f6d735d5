// Reading several bytes at a time: where a line breaks (sixteen bytes a
// step with SSE2), which of eight bytes are digits or a given byte, and
// what a short run of digits is worth, with a few shifts and multiplies in
// place of a loop per byte. The word steps are for 64-bit little-endian
// machines (TRACELOG_WORD_SCAN); elsewhere the callers read byte by byte,
// and they do so here too near the end of their bytes, so that nothing
// past what they were handed is ever read.
#ifndef TRACELOG_READER_BYTE_SCAN_H
#define TRACELOG_READER_BYTE_SCAN_H

#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && \
    UINTPTR_MAX == UINT64_MAX
#define TRACELOG_WORD_SCAN 1
#else
#define TRACELOG_WORD_SCAN 0
#endif

namespace tracelog {

const size_t WORD_BYTES = 8;

// Hex digit values of one letter case ('A' or 'a' given); -1 for any other
// byte.
struct HexDigits {
    int8_t value[256];
    constexpr explicit HexDigits(char firstLetter) : value()
    {
        for (int i = 0; i < 256; i++)
            value[i] = -1;
        for (int i = 0; i < 10; i++)
            value['0' + i] = (int8_t)i;
        for (int i = 0; i < 6; i++)
            value[(unsigned char)firstLetter + i] = (int8_t)(10 + i);
    }
    int operator()(char c) const { return value[(unsigned char)c]; }
};

constexpr HexDigits UPPER_HEX('A'), LOWER_HEX('a');

template <typename Word>
inline Word LoadBytes(const char *p)
{
    Word word;
    memcpy(&word, p, sizeof(word));
    return word;
}

// Whether the n bytes at a and b are the same, compared in a few whole
// words (overlapping at the end) in place of a call: the texts compared
// are short (names, literals).
inline bool SameBytes(const char *a, const char *b, size_t n)
{
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8) {
            if (LoadBytes<uint64_t>(a + i) != LoadBytes<uint64_t>(b + i))
                return false;
        }
        return LoadBytes<uint64_t>(a + n - 8) == LoadBytes<uint64_t>(b + n - 8);
    }
    if (n >= 4) {
        return LoadBytes<uint32_t>(a) == LoadBytes<uint32_t>(b) &&
               LoadBytes<uint32_t>(a + n - 4) == LoadBytes<uint32_t>(b + n - 4);
    }
    if (n >= 2) {
        return LoadBytes<uint16_t>(a) == LoadBytes<uint16_t>(b) &&
               LoadBytes<uint16_t>(a + n - 2) == LoadBytes<uint16_t>(b + n - 2);
    }
    return n == 0 || *a == *b;
}

// The first CR or LF in [at, end), or end.
inline const char *FindLineBreak(const char *at, const char *end)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    while (end - at >= 16) {
        __m128i bytes = _mm_loadu_si128((const __m128i *)at);
        int found = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
        if (found)
            return at + __builtin_ctz((unsigned)found);
        at += 16;
    }
#endif
    while (at < end && *at != '\r' && *at != '\n')
        at++;
    return at;
}

#if TRACELOG_WORD_SCAN

const uint64_t EACH_BYTE = 0x0101010101010101ull;

// The eight bytes at p; byte 0 is p[0].
inline uint64_t LoadWord(const char *p)
{
    return LoadBytes<uint64_t>(p);
}

// The high bit of each byte of word that is not zero; no byte carries
// into the next.
inline uint64_t NonZeroBytes(uint64_t word)
{
    const uint64_t low7 = 0x7F * EACH_BYTE;
    return (((word & low7) + low7) | word) & ~low7;
}

// The high bit of each byte that is not '0'..'9'.
inline uint64_t NonDigitBytes(uint64_t word)
{
    uint64_t low = word & (0x0F * EACH_BYTE);
    uint64_t bad = ((word & (0xF0 * EACH_BYTE)) ^ (0x30 * EACH_BYTE)) |
                   ((low + 6 * EACH_BYTE) & (0xF0 * EACH_BYTE));
    return NonZeroBytes(bad);
}

// The high bit of each byte that is not a hex digit of the given case: the
// digits, then 'a'..'f' (high nibble 6) or 'A'..'F' (high nibble 4).
inline uint64_t NonHexBytes(uint64_t word, bool upper)
{
    uint64_t low = word & (0x0F * EACH_BYTE);
    uint64_t letterHigh = (upper ? 0x40 : 0x60) * EACH_BYTE;
    uint64_t notLetter = NonZeroBytes(((word & (0xF0 * EACH_BYTE)) ^ letterHigh) |
                                      ((low + 9 * EACH_BYTE) & (0xF0 * EACH_BYTE))) |
                         (~NonZeroBytes(low) & (0x80 * EACH_BYTE));
    return NonDigitBytes(word) & notLetter;
}

// The high bit of each byte that is `byte`.
inline uint64_t BytesEqualTo(uint64_t word, char byte)
{
    return ~NonZeroBytes(word ^ ((unsigned char)byte * EACH_BYTE)) & (0x80 * EACH_BYTE);
}

// How many of the word's first bytes come before the first flagged one.
inline unsigned LeadingBytes(uint64_t flags)
{
    return flags ? (unsigned)__builtin_ctzll(flags) / 8 : 8;
}

// The value of the first `count` (1 to 8) decimal digits of word.
inline uint32_t DecimalWordValue(uint64_t word, unsigned count)
{
    uint64_t digits = (word & (0x0F * EACH_BYTE)) << (8 * (8 - count));
    digits = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFull;
    digits = (digits * 100 + (digits >> 16)) & 0x0000FFFF0000FFFFull;
    digits = (digits * 10000 + (digits >> 32)) & 0xFFFFFFFFull;
    return (uint32_t)digits;
}

// The value of the first `count` (1 to 8) hex digits of word, either case.
inline uint32_t HexWordValue(uint64_t word, unsigned count)
{
    uint64_t nibbles = (word & (0x0F * EACH_BYTE)) + 9 * ((word >> 6) & EACH_BYTE);
    nibbles <<= 8 * (8 - count);
    nibbles = ((nibbles << 4) + (nibbles >> 8)) & 0x00FF00FF00FF00FFull;
    nibbles = ((nibbles << 8) + (nibbles >> 16)) & 0x0000FFFF0000FFFFull;
    nibbles = ((nibbles << 16) + (nibbles >> 32)) & 0xFFFFFFFFull;
    return (uint32_t)nibbles;
}

#endif

}  // namespace tracelog

#endif
