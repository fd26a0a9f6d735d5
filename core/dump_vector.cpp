#include "dump_vector.h"

#include "line_format.h"

#if defined(__i386__) || defined(__x86_64__)

#include <cpuid.h>
#include <string.h>
#include <tmmintrin.h>

namespace
{

// 0: not asked yet, 1: available, 2: not available.
volatile int g_vectorDump;

// Where a shuffle puts nothing; the separators are or-ed in afterwards.
const char NONE = (char)0x80;

// A line: at most 64 columns of indent, then 4 + 2 + 65 + 2.
const size_t LINE_BODY = 4 + 2 + 65 + 2;

// How far ahead of the stores the buffer is fetched.
const size_t PREFETCH_AHEAD = 4096;

// The hex column, the separator and the character column of 16 bytes.
__attribute__((target("ssse3"))) inline char *FormatBody(char *p, const unsigned char *bytes)
{
    const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B',
                                         'C', 'D', 'E', 'F');
    const __m128i nibble = _mm_set1_epi8(0x0F);
    __m128i b = _mm_loadu_si128((const __m128i *)bytes);
    __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(b, 4), nibble));
    __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(b, nibble));
    // The digit pairs of bytes 0-7 and 8-15, then spread to three
    // characters a byte: "XX " (":" after the 8th).
    __m128i first = _mm_unpacklo_epi8(high, low);
    __m128i second = _mm_unpackhi_epi8(high, low);
    __m128i hex0 =
        _mm_or_si128(_mm_shuffle_epi8(first, _mm_setr_epi8(0, 1, NONE, 2, 3, NONE, 4, 5, NONE, 6, 7,
                                                           NONE, 8, 9, NONE, 10)),
                     _mm_setr_epi8(0, 0, ' ', 0, 0, ' ', 0, 0, ' ', 0, 0, ' ', 0, 0, ' ', 0));
    __m128i hex1 = _mm_or_si128(
        _mm_or_si128(
            _mm_shuffle_epi8(first, _mm_setr_epi8(11, NONE, 12, 13, NONE, 14, 15, NONE, NONE, NONE,
                                                  NONE, NONE, NONE, NONE, NONE, NONE)),
            _mm_shuffle_epi8(second, _mm_setr_epi8(NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
                                                   0, 1, NONE, 2, 3, NONE, 4, 5))),
        _mm_setr_epi8(0, ' ', 0, 0, ' ', 0, 0, ':', 0, 0, ' ', 0, 0, ' ', 0, 0));
    __m128i hex2 =
        _mm_or_si128(_mm_shuffle_epi8(second, _mm_setr_epi8(NONE, 6, 7, NONE, 8, 9, NONE, 10, 11,
                                                            NONE, 12, 13, NONE, 14, 15, NONE)),
                     _mm_setr_epi8(' ', 0, 0, ' ', 0, 0, ' ', 0, 0, ' ', 0, 0, ' ', 0, 0, ' '));
    _mm_storeu_si128((__m128i *)p, hex0);
    _mm_storeu_si128((__m128i *)(p + 16), hex1);
    _mm_storeu_si128((__m128i *)(p + 32), hex2);
    p[48] = ' ';
    // Bytes 0x20-0x7E as themselves, all others as ".".
    __m128i above = _mm_sub_epi8(b, _mm_set1_epi8(0x20));
    __m128i shown = _mm_cmpeq_epi8(_mm_min_epu8(above, _mm_set1_epi8(0x5E)), above);
    __m128i text =
        _mm_or_si128(_mm_and_si128(shown, b), _mm_andnot_si128(shown, _mm_set1_epi8('.')));
    _mm_storeu_si128((__m128i *)(p + 49), text);
    return p + 65;
}

} // namespace

bool DumpVectorAvailable()
{
    if (g_vectorDump == 0) {
        unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
        bool ssse3 = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSSE3);
        g_vectorDump = ssse3 ? 1 : 2;
    }
    return g_vectorDump == 1;
}

__attribute__((target("ssse3"))) size_t FormatDumpLinesVector(char *out, size_t room, size_t indent,
                                                              uint32_t offset,
                                                              const unsigned char *bytes,
                                                              size_t length, size_t *consumed)
{
    // The indent goes in 16-byte stores, and the offset with the two spaces
    // after it in two four-byte stores; what they write past their place
    // is overwritten by the rest of the line. A line is only started where
    // the plain path would start it too.
    size_t lineRoom = (indent + 15) / 16 * 16 + LINE_BODY;
    if (lineRoom < indent + DUMP_LINE_BODY_ROOM)
        lineRoom = indent + DUMP_LINE_BODY_ROOM;
    size_t lineLength = indent + LINE_BODY;
    size_t lines = length / 16;
    if (offset > 0xFFFF)
        lines = 0;
    else if (lines > (0x10000 - offset) / 16)
        lines = (0x10000 - offset) / 16;
    if (room < lineRoom)
        lines = 0;
    else if (lines > (room - lineRoom) / lineLength + 1)
        lines = (room - lineRoom) / lineLength + 1;

    const __m128i spaces = _mm_set1_epi8(' ');
    char *p = out;
    for (size_t line = 0; line < lines; line++, offset += 16) {
        // The file system's copy of the last record has pushed most of the
        // buffer out of the nearer caches: ask for it back a few KiB ahead
        // of the stores, two cache lines a line. That covers lines of up
        // to 128 bytes (programs of up to 54 characters); of longer lines
        // the processor's own prefetching fetches the rest.
        _mm_prefetch(p + PREFETCH_AHEAD, _MM_HINT_T0);
        _mm_prefetch(p + PREFETCH_AHEAD + 64, _MM_HINT_T0);
        for (size_t i = 0; i < indent; i += 16)
            _mm_storeu_si128((__m128i *)(p + i), spaces);
        p += indent;
        // In 32-bit words: a 64-bit one costs a 32-bit build several times
        // as much.
        const uint32_t SPACES = 0x20202020;
        PutDumpOffset(p, offset);
        memcpy(p + 4, &SPACES, 4);
        p = FormatBody(p + 6, bytes + 16 * line);
        memcpy(p, "\r\n", 2);
        p += 2;
    }
    *consumed = 16 * lines;
    return (size_t)(p - out);
}

#else

bool DumpVectorAvailable()
{
    return false;
}

size_t FormatDumpLinesVector(char *, size_t, size_t, uint32_t, const unsigned char *, size_t,
                             size_t *consumed)
{
    *consumed = 0;
    return 0;
}

#endif
