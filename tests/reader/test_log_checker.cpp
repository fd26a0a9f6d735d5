// The grammar over a stream: line endings, dumps tied to their calls, large
// dumps in pieces with other writers' lines between them, and calls whose
// level disagrees with their result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_checker.h"
#include "reader_fixtures.h"

namespace tracelog {
namespace {

using namespace fixtures;

// Gives one line per problem, so a failed expectation prints every finding in full and an empty
// string means the log is clean.
std::string Describe(const std::vector<Problem> &problems)
{
    std::string text;
    for (const Problem &problem : problems)
        text += DescribeProblem(problem) + "\n";
    return text;
}

// The findings as (line, finding) pairs, for compact expectations.
std::vector<std::pair<uint64_t, Finding>> Findings(const std::string &log)
{
    std::vector<std::pair<uint64_t, Finding>> found;
    for (const Problem &problem : CheckLogText(log))
        found.push_back({problem.line, problem.finding});
    return found;
}

// Byte i is 'A' plus i mod 26: Big(40) runs A to Z, then A to N. Pieces taken at different offsets
// then hold different letters.
std::string Big(size_t size)
{
    std::string bytes;
    for (size_t i = 0; i < size; i++)
        bytes += (char)('A' + i % 26);
    return bytes;
}

TEST(LogChecker, CleanLogHasNoProblems)
{
    // A clean log mixes dumps of two sizes with WRN and ERR lines that carry their codes; none of
    // it may give a problem.
    std::string log = Start("TRACE_DEMO", 0x24) + Data("TRACE_DEMO", 0x24, "send", 132, Big(40)) +
                      Data("TRACE_DEMO", 0x24, "recv", 132, Big(16)) +
                      Text("TRACE_DEMO", 0x24, "WRN", "recv(132, 0x1, 64, 0) returned -1", 10035) +
                      Text("TRACE_DEMO", 0x24, "ERR",
                           "connect(140, 0x1 [127.0.0.1]:1, 16) returned -1", 10061) +
                      Stop("TRACE_DEMO", 0x24);
    EXPECT_EQ(Describe(CheckLogText(log)), "");
}

TEST(LogChecker, LineEndings)
{
    std::string good = Text("P", 1, "INF", "x");
    std::string log = good + "P 0001 0000 INF: lone\n" + good + "P 0001 0000 INF: a\rb\r\n" +
                      "P 0001 0000 INF: torn";
    auto found = CheckLogText(log);
    ASSERT_EQ(found.size(), 3u) << Describe(found);
    EXPECT_EQ(found[0].line, 2u);
    EXPECT_EQ(found[0].fault, LineFault::LoneLineFeed);
    EXPECT_EQ(found[1].line, 4u);
    EXPECT_EQ(found[1].fault, LineFault::StrayCarriageReturn);
    EXPECT_EQ(found[2].line, 5u);
    EXPECT_EQ(found[2].fault, LineFault::MissingEnding);
}

TEST(LogChecker, MessageWithLineFeedsLeavesHeadlessLines)
{
    // A caller's text with line feeds becomes several lines; only the first
    // has a head. The reader reports the rest and goes on.
    std::string log = Text("P", 1, "INF", "first\r\nsecond\r\nthird") + Text("P", 1, "INF", "x");
    auto found = Findings(log);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], std::make_pair(uint64_t(2), Finding::BadLine));
    EXPECT_EQ(found[1], std::make_pair(uint64_t(3), Finding::BadLine));
}

TEST(LogChecker, TooLongLineIsCutNotKept)
{
    // The 100000-byte message is longer than MAX_LINE_LENGTH. It gives a single TooLong fault
    // whose kept text stays within that length, and the next line "y" gives nothing.
    std::string log = Text("P", 1, "INF", std::string(100000, 'x')) + Text("P", 1, "INF", "y");
    auto found = CheckLogText(log);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].fault, LineFault::TooLong);
    EXPECT_LE(found[0].text.size(), MAX_LINE_LENGTH);
}

TEST(LogChecker, DumpsFollowTheirCall)
{
    // The call returns 20, so exactly 20 dump bytes must follow: one full line of 16 and one of 4.
    std::string send = Text("P", 1, "INF", "send(5, 0x1, 20, 0) returned 20");
    std::string bytes = Big(20);
    // Whole, short, long, and a piece that continues nothing.
    EXPECT_TRUE(Findings(send + DumpLines("P", bytes)).empty());
    EXPECT_EQ(Findings(send + DumpLines("P", bytes.substr(0, 17))),
              (std::vector<std::pair<uint64_t, Finding>>{{3, Finding::DumpCutShort}}));
    EXPECT_EQ(Findings(send + DumpLines("P", bytes + "xyz")),
              (std::vector<std::pair<uint64_t, Finding>>{{3, Finding::DumpTooLong}}));
    // This piece starts at offset 0010 right after the call, with no earlier piece for it to
    // continue.
    EXPECT_EQ(Findings(send + DumpLines("P", bytes.substr(16), 16)),
              (std::vector<std::pair<uint64_t, Finding>>{{2, Finding::DumpOutOfBlock}}));
    // A dump whose last line is full and that the log cuts off is found at
    // the end, named by its call line.
    EXPECT_EQ(Findings(send + DumpLines("P", bytes.substr(0, 16))),
              (std::vector<std::pair<uint64_t, Finding>>{{1, Finding::DumpCutShort}}));
}

TEST(LogChecker, LargeDumpInPiecesBetweenOtherWriters)
{
    // A dump of 100 bytes goes out in three line-aligned pieces; lines of
    // other writers, including a dump of the same indent, come between.
    std::string bytes = Big(100);
    // Lines: 1 APP call; 2-3 APP bytes 0 to 31; 4 APP text; 5 XYZ call; 6 XYZ dump; 7-9 APP bytes
    // 32 to 79; 10 OTHER; 11-12 APP bytes 80 to 99. APP and XYZ have names of one length, so their
    // dumps share an indent.
    std::string log = Text("APP", 1, "INF", "send(5, 0x1, 100, 0) returned 100") +
                      DumpLines("APP", bytes.substr(0, 32)) + Text("APP", 2, "INF", "x") +
                      Text("XYZ", 9, "INF", "recv(7, 0x1, 10, 0) returned 10") +
                      DumpLines("XYZ", Big(10)) + DumpLines("APP", bytes.substr(32, 48), 32) +
                      Text("OTHER", 3, "INF", "y") + DumpLines("APP", bytes.substr(80), 80);
    EXPECT_EQ(Describe(CheckLogText(log)), "");

    // Each dump line is tied to its own call.
    LineSplitter splitter;
    LogChecker checker;
    uint64_t number = 0;
    std::vector<uint64_t> owners;
    // Drives the splitter, parser and checker by hand, numbering lines from 1. This exposes each
    // dump line's dumpCall, which CheckLogText does not give.
    splitter.Feed(log.data(), log.size(), [&](const SplitLine &split) {
        LogLine line;
        ReadLogLine(split, ++number, &line);
        LineCheck check = checker.Feed(line);
        if (line.view.shape == LineShape::Dump)
            owners.push_back(check.dumpCall);
    });
    EXPECT_EQ(owners, (std::vector<uint64_t>{1, 1, 5, 1, 1, 1, 1, 1}));
}

TEST(LogChecker, TwoOpenDumpsOfOneIndentAreKeptApart)
{
    // Two processes of one program, each in the middle of a large dump.
    std::string a = Big(64), b(64, 'z');
    // Process 1 stops its dump at offset 32 and process 2 at 48. The two continuations, of one
    // program and indent, start at 32 and 48, and the log must still read as clean.
    std::string log = Text("APP", 1, "INF", "send(5, 0x1, 64, 0) returned 64") +
                      DumpLines("APP", a.substr(0, 32)) +
                      Text("APP", 2, "INF", "recv(9, 0x1, 64, 0) returned 64") +
                      DumpLines("APP", b.substr(0, 48)) + DumpLines("APP", a.substr(32), 32) +
                      DumpLines("APP", b.substr(48), 48);
    EXPECT_EQ(Describe(CheckLogText(log)), "");
}

TEST(LogChecker, LevelsAgreeWithResultsAndCodes)
{
    auto found = Findings(Text("P", 1, "INF", "connect(1, 0x1 [NULL], 16) returned -1") +
                          Text("P", 1, "ERR", "listen(1, 5) returned 0", 10022) +
                          Text("P", 1, "WRN", "recv(1, 0x1, 5, 0) returned -1", 10054) +
                          Text("P", 1, "ERR", "recv(1, 0x1, 5, 0) returned -1", 10035) +
                          Text("P", 1, "WRN", "getaddrinfo(0x1 [x], 0x0 [], 0x0, 0x2) returned 11001",
                               11001) +
                          Text("P", 1, "INF", "send(1, 0x1, 5) returned 5"));
    EXPECT_EQ(found, (std::vector<std::pair<uint64_t, Finding>>{{1, Finding::LevelMismatch},
                                                                {2, Finding::LevelMismatch},
                                                                {3, Finding::CodeMismatch},
                                                                {4, Finding::CodeMismatch},
                                                                {6, Finding::MalformedCall}}));
}

TEST(LineSplitter, ChunkBoundariesChangeNothing)
{
    std::string log = Start("PEER DEMO", 0x24) + Data("PEER DEMO", 0x24, "send", 1, Big(50)) +
                      "foreign\n" + Text("PEER DEMO", 0x24, "INF", "x") + "\r\n" + "torn tail\r";
    std::vector<Problem> whole = CheckLogText(log);
    // Chunks down to one byte split CR LF pairs across Feed calls, and every chunk size must give
    // the same lines and endings.
    for (size_t chunk : {1, 2, 3, 7, 64}) {
        LineSplitter splitter;
        std::vector<std::string> lines;
        std::vector<LineEnding> endings;
        auto deliver = [&](const SplitLine &split) {
            lines.emplace_back(split.bytes);
            endings.push_back(split.ending);
        };
        for (size_t at = 0; at < log.size(); at += chunk)
            splitter.Feed(log.data() + at, std::min(chunk, log.size() - at), deliver);
        splitter.Finish(deliver);
        // Ten lines: the start line, the send call, its four dump lines (50 bytes as 16, 16, 16
        // and 2), "foreign", the text line, an empty line and the torn tail.
        ASSERT_EQ(lines.size(), 10u) << chunk;
        EXPECT_EQ(lines[6], "foreign");
        EXPECT_EQ(endings[6], LineEnding::LoneLf);
        EXPECT_EQ(lines[8], "");
        // The final CR has no LF after it, so it stays in the line's bytes and the ending is
        // Missing.
        EXPECT_EQ(lines[9], "torn tail\r");
        EXPECT_EQ(endings[9], LineEnding::Missing);
    }
    // The whole log gives three problems, one for each of the foreign line, the empty line and the
    // torn tail.
    EXPECT_EQ(whole.size(), 3u) << Describe(whole);
}

TEST(LineSplitter, LongLineAcrossChunksStaysBounded)
{
    std::string line(3 * MAX_LINE_LENGTH, 'x');
    std::string log = line + "\r\nP 0001 0000 INF: after\r\n";
    LineSplitter splitter;
    std::vector<SplitLine> lines;
    std::vector<std::string> kept;
    // Finish is never called, so only lines ended by CR LF come out: the long one and "after".
    for (size_t at = 0; at < log.size(); at += 1000) {
        splitter.Feed(log.data() + at, std::min<size_t>(1000, log.size() - at),
                      [&](const SplitLine &split) {
                          lines.push_back(split);
                          kept.emplace_back(split.bytes);
                      });
    }
    ASSERT_EQ(lines.size(), 2u);
    // length counts every byte of the line, while bytes keeps only the first MAX_LINE_LENGTH. What
    // is held stays bounded however many chunks the line spans.
    EXPECT_EQ(lines[0].length, line.size());
    EXPECT_EQ(kept[0].size(), MAX_LINE_LENGTH);
    EXPECT_EQ(lines[0].ending, LineEnding::CrLf);
    EXPECT_EQ(kept[1], "P 0001 0000 INF: after");
}

}  // namespace
}  // namespace tracelog
