// One log line, classified: a text line with its head fields, a dump line
// with its bytes, or a bad line with the reason it fits neither. Views only:
// nothing is copied or allocated, no platform headers, no exceptions, so the
// tests, the fuzzer and the reader all call the same code.
//
// Text line: PROGRAM SP KEY SP ELAPSED SP LEVEL ": " MESSAGE [" [" CODE "]"]
//   PROGRAM  the host program's name; may hold spaces, at most 64 characters
//   KEY      "%04lX": 4 to 8 upper-case hex digits (no leading zero past 4)
//   ELAPSED  "%04ld": signed decimal, at least 4 characters with the sign
//   LEVEL    INF, WRN or ERR; WRN and ERR lines end in " [code]"
// Dump line: INDENT OFFSET "  " HEX SP CHARS
//   INDENT   spaces, the program's length plus one
//   OFFSET   "%04X", a multiple of 16
//   HEX      16 slots of "XX " ("XX:" for the 8th byte), "   " past the end
//   CHARS    one per byte: the byte in 0x20..0x7E, else "."
// Every line ends in CR LF; the line splitter reports how it really ended.
#ifndef TRACELOG_READER_LOG_LINE_H
#define TRACELOG_READER_LOG_LINE_H

#include <stddef.h>
#include <stdint.h>

#include <string_view>

namespace tracelog {

// Longest program name the writer produces (63 characters), with room for
// the "%08X" name of an unknown module.
const size_t MAX_PROGRAM_LENGTH = 64;
const size_t DUMP_BYTES_PER_LINE = 16;

enum class LineShape : uint8_t { Text, Dump, Bad };
enum class Level : uint8_t { Inf, Wrn, Err };
enum class LineEnding : uint8_t { CrLf, LoneLf, Missing };

// Why a line is bad. Ending faults come from the splitter; the rest from the
// line's own bytes. Order matters for nothing but the descriptions table.
enum class LineFault : uint8_t {
    None,
    MissingEnding,      // the file ends inside this line
    LoneLineFeed,       // LF without its CR
    StrayCarriageReturn,
    TooLong,            // longer than any line the writer makes
    Empty,
    NoHead,             // text without "PROGRAM KEY ELAPSED LEVEL: "
    BadKey,
    BadElapsed,
    BadLevel,
    MissingCode,        // WRN or ERR without " [code]"
    BadDumpOffset,
    BadDumpHex,
    BadDumpChars,
    Count
};

// Short description of a fault, e.g. "dump character column differs from
// the bytes".
const char *DescribeLineFault(LineFault fault);

struct TextFields {
    std::string_view program;
    uint32_t key;
    int32_t elapsed;
    Level level;
    std::string_view message;  // without " [code]"
    int32_t code;              // WRN and ERR lines only, else 0
};

struct DumpFields {
    uint32_t indent;
    uint32_t offset;
    uint32_t count;  // 1 to 16 bytes
    unsigned char bytes[DUMP_BYTES_PER_LINE];
};

struct LineView {
    LineShape shape;
    LineFault fault;       // None unless shape is Bad
    std::string_view raw;  // the line without its ending
    TextFields text;       // shape Text
    DumpFields dump;       // shape Dump
};

// Classifies the bytes of one line (without CR LF). `hint` may name the
// program of the previous text line; a line starting with it is read
// faster, any other line is still read in full.
void ParseLogLine(std::string_view line, LineView *out, std::string_view hint = {});

// A text line from its level on ("INF: send(...) returned 18"), the part
// that stays the same whoever wrote it.
inline std::string_view TextFromLevel(const LineView &view)
{
    size_t at = (size_t)(view.text.message.data() - view.raw.data());
    return view.raw.substr(at >= 5 ? at - 5 : 0);
}

// The indent a program's dump lines have.
inline uint32_t DumpIndentOf(std::string_view program)
{
    return (uint32_t)program.size() + 1;
}

}  // namespace tracelog

#endif
