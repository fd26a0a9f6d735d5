// The line checker itself: it must accept every layout the DLL writes and
// reject the shapes a torn or interleaved write leaves behind.
#include <gtest/gtest.h>

#include "log_grammar.h"

namespace
{

// Every well-formed line in these logs begins with this name and one space; the checker is given
// the same name, so any other first column makes a line bad.
const char PROGRAM[] = "MYCLIENT";
// sizeof counts the terminating NUL, which is where the extra space comes from: the 8-letter name
// gives a 9-space indent that dump lines carry in place of the name column.
const std::string INDENT(sizeof(PROGRAM), ' '); // name plus one space

const std::string START_LINE =
    "MYCLIENT 0A3C 0000 INF: started thread 0x0A3C trace on 07-01-2019 18:02:50 "
    "Windows x86-6.2.9200 [9.5.9530.3421]\r\n";
const std::string CALL_LINE = "MYCLIENT 0A3C 0015 INF: socket(2, 1, 6) returned 316\r\n";
const std::string ERROR_LINE = "MYCLIENT 0A3C 0003 ERR: listen(316, 5) returned -1 [10022]\r\n";
// A full 16-byte dump line has a 4-digit hex offset, two spaces, and 16 upper-case hex bytes with
// a colon in place of the space after the 8th. Two spaces then lead to the text column, where 0D
// and 0A show as dots.
const std::string DUMP_LINE =
    INDENT + "0000  55 53 45 52 20 61 6E 6F:6E 79 6D 6F 75 73 0D 0A  USER anonymous..\r\n";

} // namespace

TEST(Grammar, AcceptsEveryLayoutTheLibraryWrites)
{
    // The extra lines cover rarer layouts. The 3-byte dump line pads its 13 missing byte slots
    // with 3 spaces each, and the +1 plus the space before "abc" make the two-space gap. An
    // elapsed column of -001 is accepted, as is an 8-digit key with a 6-digit elapsed column. The
    // 8-byte dump keeps its colon and gives 24 spaces (23 for the empty half plus one of the gap).
    // An INF line may have an empty message.
    std::string log = START_LINE + CALL_LINE + ERROR_LINE + DUMP_LINE + INDENT + "0010  61 62 63" +
                      std::string(13 * 3 + 1, ' ') + " abc\r\n" +
                      "MYCLIENT 0A3C -001 WRN: recv(316, 0x0, 5, 0) returned -1 [10035]\r\n" +
                      "MYCLIENT 00012345 123456 ERR: x [-5]\r\n" + INDENT +
                      "0000  00 01 02 03 04 05 06 07:" + std::string(8 * 3, ' ') + " ........\r\n" +
                      "MYCLIENT 0A3C 0000 INF: \r\n";
    LogCheck check = CheckLogBytes(log, PROGRAM);
    EXPECT_TRUE(check.Clean()) << DescribeBadLines(check);
    // Nine lines: six text lines (start, call, error, warning, the 8-digit key's error, the empty
    // INF) and three dump lines.
    EXPECT_EQ(check.lineCount, 9u);
    EXPECT_EQ(check.dumpLines.size(), 3u);
    // Keys are the hex value of the second column, so 0A3C and 00012345 are counted apart; 0A3C's
    // INF total of 3 is the start line, the socket call and the empty message.
    ASSERT_EQ(check.keys.size(), 2u);
    EXPECT_EQ(check.keys[0x0A3C].level[LOG_INF], 3u);
    EXPECT_EQ(check.keys[0x0A3C].level[LOG_WRN], 1u);
    EXPECT_EQ(check.keys[0x0A3C].level[LOG_ERR], 1u);
    EXPECT_EQ(check.keys[0x12345].level[LOG_ERR], 1u);
    ASSERT_EQ(check.textLines.size(), 6u);
    // The bracketed error code is split off the message into code, and no trailing space is left
    // behind.
    EXPECT_EQ(check.textLines[2].message, "listen(316, 5) returned -1");
    EXPECT_EQ(check.textLines[2].code, 10022);
    EXPECT_EQ(check.textLines[3].elapsed, -1);
    // Dump bytes are read from the hex column, not the text column, so the two bytes shown as dots
    // come back as \r\n.
    EXPECT_EQ(check.dumpLines[0].bytes, "USER anonymous\r\n");
    // The 0010 line is accepted only because it continues the dump that ended at offset 0x10 just
    // before it.
    EXPECT_EQ(check.dumpLines[1].offset, 0x10u);
    EXPECT_EQ(check.dumpLines[1].bytes, "abc");
}

TEST(Grammar, RejectsBrokenLines)
{
    // The dump line without its indent, so a case can put a shorter indent in front of it.
    const std::string full = DUMP_LINE.substr(INDENT.size());
    struct Case {
        const char *what;
        std::string line;
    } cases[] = {
        {"cut short at the end of the file", "MYCLIENT 0A3C 0015 INF: socket(2, 1, 6) ret"},
        {"a bare line feed inside", "MYCLIENT 0A3C 0015 INF: socket(2,\n 1, 6)\r\n"},
        {"a bare carriage return inside", "MYCLIENT 0A3C 0015 INF: so\rcket\r\n"},
        {"the head of the line lost", "ENT 0A3C 0015 INF: socket(2, 1, 6) returned 316\r\n"},
        {"another program name", "MYCLIENTS 0A3C 0015 INF: x\r\n"},
        {"a short key", "MYCLIENT A3C 0015 INF: x\r\n"},
        {"a lower-case key", "MYCLIENT 0a3c 0015 INF: x\r\n"},
        {"a short elapsed column", "MYCLIENT 0A3C 015 INF: x\r\n"},
        {"an unknown level", "MYCLIENT 0A3C 0015 DBG: x\r\n"},
        {"the level cut", "MYCLIENT 0A3C 0015 ERR\r\n"},
        {"an error without its code", "MYCLIENT 0A3C 0015 ERR: listen(316, 5) returned -1\r\n"},
        {"a broken code", "MYCLIENT 0A3C 0015 WRN: recv() returned -1 [100a5]\r\n"},
        {"a dump indented too little", INDENT.substr(1) + full},
        {"a dump line cut in its hex column", INDENT + "0000  55 53 45 52 20 61\r\n"},
        {"a dump line cut in its text column", DUMP_LINE.substr(0, DUMP_LINE.size() - 5) + "\r\n"},
        {"lower-case hex digits", INDENT + "0000  6e" + std::string(15 * 3 + 1, ' ') + " n\r\n"},
        {"no colon after the 8th byte",
         INDENT + "0000  55 53 45 52 20 61 6E 6F 6E 79 6D 6F 75 73 0D 0A  USER anonymous..\r\n"},
        {"a byte after the filler",
         INDENT + "0000  55    45" + std::string(13 * 3 + 1, ' ') + " UE\r\n"},
        {"text column unlike the bytes",
         INDENT + "0000  55 53 45 52 20 61 6E 6F:6E 79 6D 6F 75 73 0D 0A  USER anonymous.!\r\n"},
        {"a continuation without its first line",
         INDENT + "0010  55 53 45 52 20 61 6E 6F:6E 79 6D 6F 75 73 0D 0A  USER anonymous..\r\n"},
        {"an offset that is no multiple of 16",
         INDENT + "0003  61" + std::string(15 * 3 + 1, ' ') + " a\r\n"},
    };
    for (const Case &c : cases) {
        // A case without a closing CRLF stands for a write cut off at the end of the file, so
        // nothing may follow it. Every other case is followed by ERROR_LINE, to show that the
        // checker picks up again at the next line.
        bool last = c.line.size() < 2 || c.line.compare(c.line.size() - 2, 2, "\r\n") != 0;
        std::string log = CALL_LINE + c.line + (last ? "" : ERROR_LINE);
        LogCheck check = CheckLogBytes(log, PROGRAM);
        ASSERT_EQ(check.badLines.size(), 1u) << c.what << "\n" << DescribeBadLines(check);
        EXPECT_EQ(check.badLines[0].number, 2u) << c.what;
        EXPECT_EQ(check.textLines.size(), last ? 1u : 2u) << c.what;
    }
}

// A block larger than a writer's turn may go on after other writers' lines,
// at the offset where it stopped.
TEST(Grammar, LargeDumpResumedAfterOtherLines)
{
    const std::string first =
        INDENT + "0000  55 53 45 52 20 61 6E 6F:6E 79 6D 6F 75 73 0D 0A  USER anonymous..\r\n";
    const std::string next = INDENT + "0010  61" + std::string(15 * 3 + 1, ' ') + " a\r\n";
    // The first dump ends at 0x10. After an unrelated line, a dump line at 0x10 continues it and
    // is counted in resumedDumps.
    LogCheck resumed = CheckLogBytes(CALL_LINE + first + ERROR_LINE + next, PROGRAM);
    EXPECT_TRUE(resumed.Clean()) << DescribeBadLines(resumed);
    EXPECT_EQ(resumed.resumedDumps, 1u);
    EXPECT_EQ(resumed.dumpLines.size(), 2u);

    // Offset 0x20 is not where the interrupted dump stopped, so this fourth line of the log is the
    // one reported bad.
    const std::string wrong = INDENT + "0020  61" + std::string(15 * 3 + 1, ' ') + " a\r\n";
    LogCheck misplaced = CheckLogBytes(CALL_LINE + first + ERROR_LINE + wrong, PROGRAM);
    ASSERT_EQ(misplaced.badLines.size(), 1u);
    EXPECT_EQ(misplaced.badLines[0].number, 4u);
}

TEST(Grammar, MissingFileIsAnEmptyLog)
{
    // A file that cannot be opened gives an empty, clean result rather than a bad line.
    LogCheck check = CheckLog("no such directory\\no such file.log", PROGRAM);
    EXPECT_TRUE(check.Clean());
    EXPECT_EQ(check.lineCount, 0u);
}
