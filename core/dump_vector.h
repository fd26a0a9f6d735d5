// Full dump lines (16 bytes each) built with 16-byte vector operations, on
// processors that have them (SSSE3, from about 2006 on), about four times as
// fast as the plain path in line_format.cpp, which serves every other
// processor and every other line. The same bytes either way. Free of
// platform headers.
#ifndef KESTRELNODE9_DUMP_VECTOR_H
#define KESTRELNODE9_DUMP_VECTOR_H

#include <stddef.h>
#include <stdint.h>

// Whether this processor can run FormatDumpBodyVector; asked once.
bool DumpVectorAvailable();

// As many full dump lines (indent, four-digit offset, body, CR LF) as fit
// into room, for blocks offsets up to 0xFFFF; the rest is the plain path's.
// *consumed receives the bytes formatted; returns the characters written.
// Only when DumpVectorAvailable().
size_t FormatDumpLinesVector(char *out, size_t room, size_t indent, uint32_t offset,
                             const unsigned char *bytes, size_t length, size_t *consumed);

#endif
