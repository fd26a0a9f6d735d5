// One line at a time: every shape the DLL writes, and every way a line can
// be broken, with the fields or the fault the parser must give.
#include <gtest/gtest.h>

#include <string>

#include "log_line.h"
#include "reader_fixtures.h"

namespace tracelog {
namespace {

// One row: a readable name that also becomes the test's name, the line without its ending, and the
// shape and fault ParseLogLine must give.
struct LineCase {
    const char *name;
    std::string line;
    LineShape shape;
    LineFault fault;
};

// A dump line as the writer makes it (indent 11, for a ten-letter name),
// without its CR LF; `change` then breaks it at one place.
std::string Dump(const std::string &bytes, size_t offset = 0)
{
    // DumpLines ends every line with CR LF, and dropping the last two bytes leaves the one line
    // the parser reads. Each caller passes at most 16 bytes, so there is only one.
    std::string line = fixtures::DumpLines("TRACE_DEMO", bytes, offset);
    return line.substr(0, line.size() - 2);
}

// Searches from position 11, past the indent the ten-letter name gives. The change then lands in
// the offset, hex or character column, never in the indent; a text not found leaves the line as it
// was.
std::string Changed(std::string line, const std::string &from, const std::string &to)
{
    size_t at = line.find(from, 11);
    return at == std::string::npos ? line : line.replace(at, from.size(), to);
}

// Text heads, as these rows fix them: the key is upper-case hex, four digits or, above 0xFFFF, up
// to eight with no leading zero. Elapsed is at least four digits, zero-padded only to four, may be
// negative and stays within 32 signed bits. The level is INF, WRN or ERR with a colon. WRN and ERR
// must end in a space and a bracketed code, which an INF message may also hold as plain text.
const LineCase LINE_CASES[] = {
    // Text lines as the writer makes them.
    {"start line", "TRACE_DEMO 0024 0000 INF: started thread 0x0024 trace on 12-11-2026 12:05:02 "
                   "Windows x86-6.1.7601 [9.5.9530.3421]",
     LineShape::Text, LineFault::None},
    {"call line", "TRACE_DEMO 0024 0000 INF: send(132, 0x42f201, 18, 0) returned 18",
     LineShape::Text, LineFault::None},
    {"warning", "TRACE_DEMO 0024 0000 WRN: recv(132, 0x68ea50, 64, 0) returned -1 [10035]",
     LineShape::Text, LineFault::None},
    {"error with negative code", "P 0024 0000 ERR: x [-5]", LineShape::Text, LineFault::None},
    {"five-digit key and elapsed", "P 1A2B3 12345 INF: x", LineShape::Text, LineFault::None},
    {"eight-digit key", "P FFFFFFFF 0000 INF: x", LineShape::Text, LineFault::None},
    {"negative elapsed", "P 0024 -001 INF: x", LineShape::Text, LineFault::None},
    {"long negative elapsed", "P 0024 -2147483648 INF: x", LineShape::Text, LineFault::None},
    {"empty message", "P 0024 0000 INF: ", LineShape::Text, LineFault::None},
    {"program with spaces", "MY APP 2 0024 0000 INF: x", LineShape::Text, LineFault::None},
    {"unknown module's name", "00000A3C 0A3C 0000 INF: x", LineShape::Text, LineFault::None},
    {"INF may end in brackets", "P 0024 0000 INF: note [7]", LineShape::Text, LineFault::None},
    // Broken heads.
    {"foreign text", "hello world", LineShape::Bad, LineFault::NoHead},
    {"continuation of a message", "second line of a caller's text", LineShape::Bad,
     LineFault::NoHead},
    {"lower-case key", "P 00a4 0000 INF: x", LineShape::Bad, LineFault::BadKey},
    {"three-digit key", "P 024 0000 INF: x", LineShape::Bad, LineFault::BadKey},
    {"padded five-digit key", "P 00024 0000 INF: x", LineShape::Bad, LineFault::BadKey},
    {"nine-digit key", "P 123456789 0000 INF: x", LineShape::Bad, LineFault::BadKey},
    {"short elapsed", "P 0024 000 INF: x", LineShape::Bad, LineFault::BadElapsed},
    {"padded long elapsed", "P 0024 01234 INF: x", LineShape::Bad, LineFault::BadElapsed},
    {"elapsed past 32 bits", "P 0024 2147483648 INF: x", LineShape::Bad, LineFault::BadElapsed},
    {"unknown level", "P 0024 0000 DBG: x", LineShape::Bad, LineFault::BadLevel},
    {"level without colon", "P 0024 0000 INF x", LineShape::Bad, LineFault::BadLevel},
    {"torn after the elapsed column", "P 0024 0000 ", LineShape::Bad, LineFault::BadLevel},
    {"error without code", "P 0024 0000 ERR: connect(1) returned -1", LineShape::Bad,
     LineFault::MissingCode},
    {"warning with empty code", "P 0024 0000 WRN: x []", LineShape::Bad, LineFault::MissingCode},
    {"code without space", "P 0024 0000 ERR: x[5]", LineShape::Bad, LineFault::MissingCode},
    {"empty", "", LineShape::Bad, LineFault::Empty},
    // Dump lines.
    {"full dump line", Dump("HELLO trace_demo"), LineShape::Dump, LineFault::None},
    {"short dump line", Dump("\r\n", 16), LineShape::Dump, LineFault::None},
    {"eight-byte dump line", Dump("+OK bye\r"), LineShape::Dump, LineFault::None},
    {"five-digit offset", Dump("A", 0x10000), LineShape::Dump, LineFault::None},
    {"offset not a multiple of 16", Changed(Dump("A"), "0000", "0008"), LineShape::Bad,
     LineFault::BadDumpOffset},
    {"lower-case offset", Changed(Dump("A", 0xA0), "00A0", "00a0"), LineShape::Bad,
     LineFault::BadDumpOffset},
    {"padded five-digit offset", Changed(Dump("A"), "0000", "00000"), LineShape::Bad,
     LineFault::BadDumpOffset},
    {"one space after the offset", Changed(Dump("A"), "0000  ", "0000 "), LineShape::Bad,
     LineFault::BadDumpOffset},
    {"lower-case hex byte", Changed(Dump("J"), "4A", "4a"), LineShape::Bad, LineFault::BadDumpHex},
    {"missing colon after the 8th byte", Changed(Dump("AAAAAAAAA"), "41:", "41 "), LineShape::Bad,
     LineFault::BadDumpHex},
    {"byte after filler", Changed(Dump("AB"), "41 42 ", "41    42"), LineShape::Bad,
     LineFault::BadDumpHex},
    {"no bytes", Changed(Dump("A"), "41 ", "   "), LineShape::Bad, LineFault::BadDumpHex},
    {"torn inside the hex column", Dump("HELLO").substr(0, 24), LineShape::Bad,
     LineFault::BadDumpHex},
    {"character column differs", Changed(Dump("AB"), " AB", " AC"), LineShape::Bad,
     LineFault::BadDumpChars},
    {"unprintable shown as itself", Changed(Dump("\t"), " .", " \t"), LineShape::Bad,
     LineFault::BadDumpChars},
    {"character column too short", Changed(Dump("AB"), " AB", " A"), LineShape::Bad,
     LineFault::BadDumpChars},
    {"character column too long", Changed(Dump("A"), " A", " AB"), LineShape::Bad,
     LineFault::BadDumpChars},
    {"torn before the character column", Dump("AB").substr(0, 11 + 6 + 48), LineShape::Bad,
     LineFault::BadDumpChars},
};

// Each row of LINE_CASES runs as a test of its own.
class LineTable : public testing::TestWithParam<LineCase> {};

TEST_P(LineTable, ShapeAndFault)
{
    const LineCase &c = GetParam();
    LineView view;
    ParseLogLine(c.line, &view);
    EXPECT_EQ((int)view.shape, (int)c.shape) << c.line;
    EXPECT_EQ((int)view.fault, (int)c.fault)
        << c.line << " gave: " << DescribeLineFault(view.fault);
    // The hint only speeds up reading; it never changes the verdict.
    LineView hinted;
    // "P" is the true program of the rows named P and a wrong one for the others, so the table
    // tries both a fitting and a wrong hint.
    ParseLogLine(c.line, &hinted, "P");
    EXPECT_EQ((int)hinted.shape, (int)view.shape);
    EXPECT_EQ((int)hinted.fault, (int)view.fault);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineTable, testing::ValuesIn(LINE_CASES),
                         [](const testing::TestParamInfo<LineCase> &info) {
                             // GoogleTest accepts only letters, digits and underscores in test
                             // names, so every other character of the row's name becomes '_'.
                             std::string name = info.param.name;
                             for (char &c : name)
                                 c = isalnum((unsigned char)c) ? c : '_';
                             return name;
                         });

TEST(TextFields, HeadAndCode)
{
    LineView view;
    // The key 0A3C is read as hex, "-005" as elapsed -5, and the bracketed code is split off the
    // message.
    ParseLogLine("TRACE_DEMO 0A3C -005 WRN: recv(132, 0x68ea50, 64, 0) returned -1 [10035]",
                 &view);
    ASSERT_EQ(view.shape, LineShape::Text);
    EXPECT_EQ(view.text.program, "TRACE_DEMO");
    EXPECT_EQ(view.text.key, 0x0A3Cu);
    EXPECT_EQ(view.text.elapsed, -5);
    EXPECT_EQ(view.text.level, Level::Wrn);
    EXPECT_EQ(view.text.message, "recv(132, 0x68ea50, 64, 0) returned -1");
    EXPECT_EQ(view.text.code, 10035);
    // TextFromLevel puts the code back in brackets, giving exactly what followed the elapsed
    // column.
    EXPECT_EQ(TextFromLevel(view), "WRN: recv(132, 0x68ea50, 64, 0) returned -1 [10035]");
}

TEST(TextFields, ProgramNameWithSpacesAndDigits)
{
    // A name that itself looks like "NAME KEY" must not fool the reader:
    // the head is the first place a whole key, elapsed and level follow.
    LineView view;
    // "1234 0024" already looks like a key and an elapsed, but "0001" is no level. The first place
    // where key, elapsed and level all fit is "0024 0001 INF", so "1234" stays in the name.
    ParseLogLine("PEER DEMO 1234 0024 0001 INF: x", &view);
    ASSERT_EQ(view.shape, LineShape::Text);
    EXPECT_EQ(view.text.program, "PEER DEMO 1234");
    EXPECT_EQ(view.text.key, 0x24u);
    EXPECT_EQ(view.text.elapsed, 1);

    ParseLogLine("PEER DEMO 0024 0001 INF: x", &view, "PEER DEMO");
    EXPECT_EQ(view.text.program, "PEER DEMO");
    // A wrong hint is only a missed shortcut.
    ParseLogLine("PEER DEMO 0024 0001 INF: x", &view, "PEER");
    // After "PEER" comes "DEMO", which cannot be a key since M and O are not hex digits, so the
    // full name is still found.
    EXPECT_EQ(view.text.program, "PEER DEMO");
}

TEST(TextFields, ProgramLongerThanTheWriterMakesIsNotAHead)
{
    // Seventy letters are more than the writer makes and read as Bad, while 63 still read as a
    // head.
    std::string name(70, 'A');
    LineView view;
    ParseLogLine(name + " 0024 0000 INF: x", &view);
    EXPECT_EQ(view.shape, LineShape::Bad);
    ParseLogLine(std::string(63, 'A') + " 0024 0000 INF: x", &view);
    EXPECT_EQ(view.shape, LineShape::Text);
}

TEST(DumpFields, BytesOffsetIndent)
{
    LineView view;
    // Indent 11, offset 0010, eight bytes with ':' after the eighth, then filler for the empty
    // slots. CR and LF show as '.' in the character column.
    ParseLogLine("           0010  65 5F 64 65 6D 6F 0D 0A:                         e_demo..",
                 &view);
    ASSERT_EQ(view.shape, LineShape::Dump);
    EXPECT_EQ(view.dump.indent, 11u);
    EXPECT_EQ(view.dump.offset, 0x10u);
    ASSERT_EQ(view.dump.count, 8u);
    EXPECT_EQ(std::string((const char *)view.dump.bytes, 8), "e_demo\r\n");
}

TEST(DumpFields, EveryByteValueRoundTrips)
{
    // Lines as the writer lays them out, for all 256 byte values.
    static const char HEX[] = "0123456789ABCDEF";
    // Sixteen lines of sixteen consecutive values, so each byte 0 to 255 appears once, all at
    // indent 3.
    for (int start = 0; start < 256; start += 16) {
        std::string line = "   ";
        char offset[16];
        snprintf(offset, sizeof(offset), "%04X  ", start);
        line += offset;
        std::string chars;
        for (int i = 0; i < 16; i++) {
            int byte = start + i;
            line += HEX[byte >> 4];
            line += HEX[byte & 15];
            line += i == 7 ? ':' : ' ';
            // Only 0x20 to 0x7E show as themselves, so 0x7F and the bytes above it show as '.'
            // like the control bytes. Their values come from the hex column alone.
            chars += (byte >= 0x20 && byte <= 0x7E) ? (char)byte : '.';
        }
        line += " " + chars;
        LineView view;
        ParseLogLine(line, &view);
        ASSERT_EQ(view.shape, LineShape::Dump) << line;
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(view.dump.bytes[i], start + i);
    }
}

// The layout has one way to show a dump's bytes: a line is read as a dump
// exactly when it is that way, whatever the byte count, indent and offset.
std::string DumpLineOf(const DumpFields &dump)
{
    // Lays out a dump line from fields: the indent, the offset in at least four upper-case hex
    // digits and two spaces, and sixteen three-character slots. Each slot holds two hex digits and
    // a space, with ':' after the eighth byte, or three spaces past count. Then come one space and
    // one character per byte.
    static const char HEX[] = "0123456789ABCDEF";
    char offset[16];
    // %04X grows past four digits for offsets of 0x10000 and above, as the five-digit offset row
    // expects.
    snprintf(offset, sizeof(offset), "%04X  ", dump.offset);
    std::string line = std::string(dump.indent, ' ') + offset, chars;
    for (uint32_t i = 0; i < DUMP_BYTES_PER_LINE; i++) {
        if (i < dump.count) {
            line += HEX[dump.bytes[i] >> 4];
            line += HEX[dump.bytes[i] & 15];
            line += i == 7 ? ':' : ' ';
            unsigned char byte = dump.bytes[i];
            chars += (byte >= 0x20 && byte <= 0x7E) ? (char)byte : '.';
        } else {
            line += "   ";
        }
    }
    return line + " " + chars;
}

TEST(DumpFields, ReadExactlyWhenLaidOutAsTheWriterDoes)
{
    uint32_t seed = 99;
    // A fixed linear congruential sequence builds the same lines on every run; only its upper bits
    // are used.
    auto next = [&] { return seed = seed * 1103515245 + 12345, seed >> 16; };
    for (uint32_t count = 1; count <= DUMP_BYTES_PER_LINE; count++) {
        for (uint32_t indent : {1u, 11u, 16u, 17u, 40u}) {
            DumpFields dump = {};
            dump.indent = indent;
            // Offsets are multiples of 16 below 0x10000, as the parser requires.
            dump.offset = (next() % 0x1000) * 16;
            dump.count = count;
            for (uint32_t i = 0; i < count; i++)
                dump.bytes[i] = (unsigned char)next();
            // Odd counts start with ':', shown as itself and also the separator after the eighth
            // byte. Even counts start with 0x7F, shown as '.'.
            dump.bytes[0] = count % 2 ? ':' : 0x7F;  // one shown as itself, one as '.'
            std::string good = DumpLineOf(dump);
            LineView view;
            ParseLogLine(good, &view);
            ASSERT_EQ(view.shape, LineShape::Dump) << good;
            EXPECT_EQ(view.dump.indent, indent);
            EXPECT_EQ(view.dump.offset, dump.offset);
            ASSERT_EQ(view.dump.count, count);
            EXPECT_EQ(std::string((const char *)view.dump.bytes, count),
                      std::string((const char *)dump.bytes, count));
            // Every change of one byte, and every cut, gives a line that is
            // either not a dump or the layout of what it was read as.
            const char changes[] = {' ', ':', '.', '0', 'A', 'a', 'G', '\x80'};
            for (size_t at = 0; at <= good.size(); at++) {
                for (char change : changes) {
                    std::string line = good;
                    // A position one past the end means cutting the last character instead of
                    // changing one.
                    if (at == good.size())
                        line.pop_back();
                    else if (line[at] == change)
                        continue;
                    else
                        line[at] = change;
                    ParseLogLine(line, &view);
                    // A change can still give a dump: turning the 7F of 0x7F into 0F keeps '.' in
                    // the character column, so the line reads as byte 0x0F. It must then be
                    // exactly DumpLineOf of what was read.
                    if (view.shape == LineShape::Dump)
                        ASSERT_EQ(DumpLineOf(view.dump), line) << good;
                    else
                        ASSERT_EQ(view.shape, LineShape::Bad) << line;
                }
            }
        }
    }
}

}  // namespace
}  // namespace tracelog
