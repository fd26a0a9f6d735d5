// What the writer puts into the file: the level filter, the layout of text
// and dump lines, the length limit of a line and the elapsed column.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>

#include "core_support.h"
#include "fake_socket_layer.h"

namespace
{

class Writer : public TraceFixture
{
  protected:
    void SetUp() override
    {
        TraceFixture::SetUp();
        InstallHandlers(true, false);
        // Dump lines start with blanks in place of the program name. indent is that width: the
        // name plus one space.
        indent = std::string(HostProgramName().size() + 1, ' ');
    }

    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp, removing the handlers before the base
        // fixture tears down.
        RemoveHandlers();
        TraceFixture::TearDown();
    }

    // A connect that the tracer reports with the given result, the getter
    // then giving error.
    static void Connect(int result, INT_PTR s, int error)
    {
        // The code is set before the call so that a failed connect's line shows it in brackets.
        ThisThreadLayer().code = error;
        Dll().TraceConnect(result, s, nullptr, 16);
    }

    std::string indent;
};

struct FilterRow {
    DWORD flags;
    // Level of each call line, nullptr when dropped.
    const char *succeeded;
    const char *warning;
    const char *failed;
    bool textLines; // start and stop lines, and text of kind 0
    // dumpResult is what TraceWrite returns for a 3-byte dump, and dumpWritten says whether its
    // line appears.
    int dumpResult;
    bool dumpWritten;
};

// 0x4 passes everything, and 0x10 passes all but dumps. Among the low bits, 0x1 passes only ERR
// calls, 0x2 adds WRN calls and 0x4 adds dumps. 0x80000001 passes all call lines but no text or
// dumps. With TRACE_SUSPEND nothing is written, yet text writes still return 1, and so do dumps
// when 0x4 is set.
const FilterRow FILTER_ROWS[] = {
    {0x4, "INF", "WRN", "ERR", true, 1, true},
    {0x10, "INF", "WRN", "ERR", true, 0, false},
    {0x1, nullptr, nullptr, "ERR", false, 0, false},
    {0x2, nullptr, "WRN", "ERR", false, 0, false},
    {0x3, nullptr, "WRN", "ERR", false, 0, false},
    {0x5, nullptr, nullptr, "ERR", false, 1, true},
    {0x6, nullptr, "WRN", "ERR", false, 1, true},
    {0x7, nullptr, "WRN", "ERR", false, 1, true},
    {0x80000001, "INF", "WRN", "ERR", false, 0, false},
    {TRACE_SUSPEND | 0x4, nullptr, nullptr, nullptr, false, 1, false},
    {TRACE_SUSPEND | 0x10, nullptr, nullptr, nullptr, false, 0, false},
    {TRACE_SUSPEND | 0x1, nullptr, nullptr, nullptr, false, 0, false},
    {TRACE_SUSPEND | 0x6, nullptr, nullptr, nullptr, false, 1, false},
};

TEST_F(Writer, FilterLetsThroughWhatTheFlagsAskFor)
{
    for (const FilterRow &row : FILTER_ROWS) {
        char label[32];
        std::snprintf(label, sizeof(label), "flags 0x%lX", (unsigned long)row.flags);
        SCOPED_TRACE(label);
        bool suspended = (row.flags & TRACE_SUSPEND) != 0;
        // The label also serves as the file name, giving one log per row.
        std::string log = dir + "\\" + label + ".log";

        ASSERT_EQ(Dll().TraceStart(log.c_str(), row.flags), 1);
        Connect(0, 1, 0);
        Connect(-1, 2, 10035);
        Connect(-1, 3, 10054);
        // The || binds before ?:, so text returns 1 when text lines pass or the trace is
        // suspended.
        EXPECT_EQ(Dll().TraceWrite(0, "own text", 0), row.textLines || suspended ? 1 : 0);
        EXPECT_EQ(Dll().TraceWrite(TRACE_HEXDUMP, "abc", 3), row.dumpResult);
        EXPECT_EQ(Dll().TraceStop(), 1);

        std::vector<std::string> expected;
        if (row.textLines)
            expected.push_back("INF: started");
        if (row.succeeded)
            expected.push_back(std::string(row.succeeded) +
                               ": connect(1, 0x0 [NULL], 16) returned 0");
        if (row.warning)
            expected.push_back(std::string(row.warning) +
                               ": connect(2, 0x0 [NULL], 16) returned -1 [10035]");
        if (row.failed)
            expected.push_back(std::string(row.failed) +
                               ": connect(3, 0x0 [NULL], 16) returned -1 [10054]");
        if (row.textLines)
            expected.push_back("INF: own text");
        if (row.dumpWritten)
            expected.push_back("dump 0000 abc");
        if (row.textLines)
            expected.push_back("INF: stopped");

        std::vector<std::string> found;
        for (const std::string &line : ReadLogLines(log)) {
            LogTextLine text;
            LogDumpLine dump;
            if (ParseLogTextLine(line, HostProgramName(), &text)) {
                std::string shown = TextFromLevel(text);
                // The start and stop lines end in ids and a time that vary, so only their first 12
                // characters, "INF: started" or "INF: stopped", are compared.
                if (shown.compare(0, 12, "INF: started") == 0 ||
                    shown.compare(0, 12, "INF: stopped") == 0)
                    shown = shown.substr(0, 12);
                found.push_back(shown);
            } else if (ParseLogDumpLine(line, HostProgramName(), &dump)) {
                found.push_back("dump " + KeyText(dump.offset) + " " + dump.bytes);
            } else {
                // A line that neither parser accepts is kept and tagged, so the comparison shows
                // it instead of dropping it.
                found.push_back("malformed: " + line);
            }
        }
        EXPECT_EQ(found, expected);
        if (suspended) {
            // A suspended trace does not even create its file.
            EXPECT_FALSE(FileExists(log));
        }
    }
}

TEST_F(Writer, FailedCallsAreWarningsOnlyForWouldBlockAndNameResolutionCodes)
{
    struct CodeCase {
        int code;
        const char *level;
    };
    // 10035, 11001 and 0x7FFFFFFF come out as WRN. 10054, 11000, -1, -11002 and 0 come out as ERR.
    const CodeCase cases[] = {
        {10054, "ERR"}, {10035, "WRN"},  {11001, "WRN"}, {11000, "ERR"},
        {-1, "ERR"},    {-11002, "ERR"}, {0, "ERR"},     {0x7FFFFFFF, "WRN"},
    };
    // Flags 0 write every line, so the start and stop lines wrap the eight call lines.
    ASSERT_EQ(Dll().TraceStart(path.c_str(), 0), 1);
    for (const CodeCase &c : cases)
        Connect(-1, 316, c.code);
    EXPECT_EQ(Dll().TraceStop(), 1);

    std::vector<std::string> lines = ReadLogLines(path);
    ASSERT_EQ(lines.size(), 2 + sizeof(cases) / sizeof(cases[0]));
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        // to_string prints the codes in signed decimal, so 0x7FFFFFFF appears as 2147483647 and
        // -11002 keeps its minus sign.
        EXPECT_EQ(LineFromLevel(lines[i + 1]), std::string(cases[i].level) +
                                                   ": connect(316, 0x0 [NULL], 16) returned -1 [" +
                                                   std::to_string(cases[i].code) + "]");
    }
}

// The start and stop lines' date and time, as a moment to compare.
ULONGLONG Moment(int month, int day, int year, int hour, int minute, int second)
{
    // The arguments come in month, day, year order, as the lines print them. Invalid fields make
    // SystemTimeToFileTime fail and give 0, which then fails the checks against before.
    SYSTEMTIME time = {};
    time.wYear = (WORD)year;
    time.wMonth = (WORD)month;
    time.wDay = (WORD)day;
    time.wHour = (WORD)hour;
    time.wMinute = (WORD)minute;
    time.wSecond = (WORD)second;
    FILETIME file = {};
    if (!SystemTimeToFileTime(&time, &file))
        return 0;
    // The two halves are joined into one 64-bit count so that moments compare as plain integers.
    return ((ULONGLONG)file.dwHighDateTime << 32) | file.dwLowDateTime;
}

// The local time now, to the second as the lines show it.
ULONGLONG Now()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    // Moment drops the milliseconds, matching the whole seconds the lines show.
    return Moment(now.wMonth, now.wDay, now.wYear, now.wHour, now.wMinute, now.wSecond);
}

// In FILETIME's units of 100 ns. "A second later" is always counted this
// way, never in the fields: second 59 plus one is no time of day.
const ULONGLONG ONE_SECOND = 10000000;

ULONGLONG MomentOf(const std::smatch &match, size_t first)
{
    // The six capture groups are read starting at first, in the order the timestamp regex captures
    // them.
    return Moment(std::stoi(match[first]), std::stoi(match[first + 1]), std::stoi(match[first + 2]),
                  std::stoi(match[first + 3]), std::stoi(match[first + 4]),
                  std::stoi(match[first + 5]));
}

TEST_F(Writer, TextLinesLookLikeTheExamples)
{
    // before is cut to the second, so a start line stamped in the same second still compares as
    // not earlier.
    ULONGLONG before = Now();
    ASSERT_EQ(Dll().TraceStart(path.c_str(), 0), 1);
    Dll().TraceSocket(316, 2, 1, 6);
    ThisThreadLayer().code = 10022;
    Dll().TraceListen(-1, 316, 5);
    EXPECT_EQ(Dll().TraceStop(), 1);
    // A one-second margin on the late side, added in FILETIME units so that second 59 rolls over
    // correctly.
    ULONGLONG after = Now() + ONE_SECOND;

    std::string bytes = ReadFileBytes(path);
    std::vector<std::string> lines = ReadLogLines(path);
    ASSERT_EQ(lines.size(), 4u);
    // Every line ends in CR LF and there is no other line end.
    size_t crlf = 0;
    for (size_t at = 0; (at = bytes.find("\r\n", at)) != std::string::npos; at += 2)
        crlf++;
    EXPECT_EQ(crlf, 4u);
    // Counting every '\n' as well proves that no bare LF sits beside the four CR LFs.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 4);
    // The file ends on CR LF, so no partial line is left at the end.
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");

    // Each text line opens with the program name and the thread id as KeyText renders it, then the
    // elapsed column.
    std::string head = HostProgramName() + " " + KeyText(GetCurrentThreadId()) + " ";
    std::vector<LogTextLine> text(lines.size());
    for (size_t i = 0; i < lines.size(); i++) {
        ASSERT_TRUE(ParseLogTextLine(lines[i], HostProgramName(), &text[i])) << lines[i];
        EXPECT_EQ(lines[i].substr(0, head.size()), head);
    }
    // The elapsed text is taken from the parser, so only the parts around it are pinned.
    EXPECT_EQ(lines[1], head + text[1].elapsedText + " INF: socket(2, 1, 6) returned 316");
    EXPECT_EQ(lines[2], head + text[2].elapsedText + " ERR: listen(316, 5) returned -1 [10022]");

    // GetVersionExA supplies the Windows version expected in the start line, with its dots escaped
    // for the regex.
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExA(&version);
    char windows[64];
    // The architecture the library runs as.
    const char *architecture = sizeof(void *) == 8 ? "x64" : "x86";
    std::snprintf(windows, sizeof(windows), "Windows %s-%lu\\.%lu\\.%lu", architecture,
                  version.dwMajorVersion, version.dwMinorVersion, version.dwBuildNumber);
    std::string key = KeyText(GetCurrentThreadId());
    const std::string timestamp = "(\\d\\d)-(\\d\\d)-(\\d{4}) (\\d\\d):(\\d\\d):(\\d\\d)";
    // regex_match must match the whole message. The start line carries the Windows and library
    // versions, and the stop line ends at its timestamp.
    std::regex started("started thread 0x" + key + " trace on " + timestamp + " " + windows +
                       " \\[9\\.5\\.9530\\.3421\\]");
    std::regex stopped("stopped thread 0x" + key + " trace on " + timestamp);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text[0].message, match, started)) << text[0].message;
    ULONGLONG startedAt = MomentOf(match, 1);
    ASSERT_TRUE(std::regex_match(text[3].message, match, stopped)) << text[3].message;
    ULONGLONG stoppedAt = MomentOf(match, 1);
    // Month first, then day: the moments must fall within the test's run.
    EXPECT_GE(startedAt, before);
    EXPECT_LE(startedAt, stoppedAt);
    EXPECT_LE(stoppedAt, after);
}

TEST_F(Writer, TextIsWrittenAsGivenWithLineFeedsAsCarriageReturnLineFeed)
{
    // The 0x100 bit lets kind-0x100 text through as INF lines, while TRACE_ERRORS keeps the start
    // and stop lines out.
    ASSERT_EQ(Dll().TraceStart(path.c_str(), TRACE_ERRORS | 0x100), 1); // no start line
    // An explicit length writes the embedded NUL. Length 0 stops at the first NUL, so "here" is
    // lost.
    EXPECT_EQ(Dll().TraceWrite(0x100, "a\0b", 3), 1);
    EXPECT_EQ(Dll().TraceWrite(0x100, "cut\0here", 0), 1);
    // Each LF becomes CR LF, even one that already follows a CR, which gives CR CR LF. The writer
    // then adds its own CR LF at the end.
    EXPECT_EQ(Dll().TraceWrite(0x100, "one\ntwo\n", 0), 1);
    EXPECT_EQ(Dll().TraceWrite(0x100, "cr\r\nlf", 0), 1);
    EXPECT_EQ(Dll().TraceStop(), 1);

    std::string bytes = ReadFileBytes(path);
    std::vector<std::string> expected = {std::string("a\0b", 3), "cut", "one\r\ntwo\r\n",
                                         "cr\r\r\nlf"};
    size_t at = 0;
    for (const std::string &message : expected) {
        std::string head = " INF: ";
        at = bytes.find(head, at);
        ASSERT_NE(at, std::string::npos);
        at += head.size();
        EXPECT_EQ(bytes.substr(at, message.size() + 2), message + "\r\n");
        at += message.size() + 2;
    }
    // at stops exactly at the end of the file, so nothing follows the last message.
    EXPECT_EQ(at, bytes.size());
}

struct DumpCase {
    std::string data;
    std::vector<std::string> lines; // without the indent
};

TEST_F(Writer, DumpLinesLookLikeTheExamples)
{
    // blank fills one missing byte's three-character cell. For "abc" that means 3 filled cells
    // plus 13 blanks, 16 in all, so the text column always starts 55 characters in: 6 for the
    // offset, 48 for the cells and 1 space.
    const std::string blank(3, ' ');
    auto fillers = [&](int count) {
        std::string text;
        for (int i = 0; i < count; i++)
            text += blank;
        return text;
    };
    // The eighth byte is followed by ':' instead of a space, even when it ends the data. Bytes
    // 0x20 to 0x7E show as themselves in the text column, and the others show as dots.
    const DumpCase cases[] = {
        {"USER anonymous\r\n",
         {"0000  55 53 45 52 20 61 6E 6F:6E 79 6D 6F 75 73 0D 0A  USER anonymous.."}},
        {"abc", {"0000  61 62 63 " + fillers(13) + " abc"}},
        {"ABCDEFGH", {"0000  41 42 43 44 45 46 47 48:" + fillers(8) + " ABCDEFGH"}},
        {"0123456789abcdefZ",
         {"0000  30 31 32 33 34 35 36 37:38 39 61 62 63 64 65 66  0123456789abcdef",
          "0010  5A " + fillers(15) + " Z"}},
        {std::string("\x00\x1F\x20\x7E\x7F\x80\xFF", 7),
         {"0000  00 1F 20 7E 7F 80 FF " + fillers(9) + " .. ~..."}},
    };
    ASSERT_EQ(Dll().TraceStart(path.c_str(), TRACE_HEXDUMP | 0x1), 1); // dumps only
    std::vector<std::string> expected;
    for (const DumpCase &c : cases) {
        EXPECT_EQ(Dll().TraceWrite(TRACE_HEXDUMP, c.data.data(), (DWORD)c.data.size()), 1);
        for (const std::string &line : c.lines)
            expected.push_back(indent + line);
    }
    EXPECT_EQ(Dll().TraceStop(), 1);
    std::string bytes;
    for (const std::string &line : expected)
        bytes += line + "\r\n";
    EXPECT_EQ(ReadFileBytes(path), bytes);
}

TEST_F(Writer, ControlAndHighBytesShowAsDots)
{
    std::string data;
    for (int byte = 0x00; byte <= 0x1F; byte++)
        data += (char)byte;
    for (int byte = 0x7F; byte <= 0xFF; byte++)
        data += (char)byte;
    ASSERT_EQ(Dll().TraceStart(path.c_str(), TRACE_HEXDUMP | 0x1), 1);
    EXPECT_EQ(Dll().TraceWrite(TRACE_HEXDUMP, data.data(), (DWORD)data.size()), 1);
    EXPECT_EQ(Dll().TraceStop(), 1);

    std::vector<std::string> lines = ReadLogLines(path);
    ASSERT_EQ(lines.size(), (data.size() + 15) / 16);
    std::string dumped;
    for (size_t i = 0; i < lines.size(); i++) {
        LogDumpLine dump;
        ASSERT_TRUE(ParseLogDumpLine(lines[i], HostProgramName(), &dump)) << lines[i];
        EXPECT_EQ(dump.offset, i * 16);
        // The tail of the text column is all dots, one for each byte on the line.
        EXPECT_EQ(lines[i].substr(lines[i].size() - dump.bytes.size()),
                  std::string(dump.bytes.size(), '.'));
        dumped += dump.bytes;
    }
    // The parser recovers the raw bytes from the hex column, so joining them must rebuild the
    // input.
    EXPECT_EQ(dumped, data);
}

TEST_F(Writer, LongDumpOffsetsGrowPastFourDigits)
{
    // 0x10010 bytes fill 0x1001 lines, the last one starting at offset 0x10000.
    std::string data(0x10010, '\0');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (char)('a' + i % 26);
    ASSERT_EQ(Dll().TraceStart(path.c_str(), TRACE_HEXDUMP | 0x1), 1);
    EXPECT_EQ(Dll().TraceWrite(TRACE_HEXDUMP, data.data(), (DWORD)data.size()), 1);
    EXPECT_EQ(Dll().TraceStop(), 1);

    std::vector<std::string> lines = ReadLogLines(path);
    ASSERT_EQ(lines.size(), 0x1001u);
    // 0x10000 % 26 == 16: the last line starts at "q".
    EXPECT_EQ(lines[0xFFF].substr(0, indent.size() + 6), indent + "FFF0  ");
    EXPECT_EQ(lines[0x1000],
              indent + "10000  " +
                  "71 72 73 74 75 76 77 78:79 7A 61 62 63 64 65 66  qrstuvwxyzabcdef");
    std::string dumped;
    for (const std::string &line : lines) {
        LogDumpLine dump;
        ASSERT_TRUE(ParseLogDumpLine(line, HostProgramName(), &dump)) << line;
        dumped += dump.bytes;
    }
    EXPECT_EQ(dumped, data);
}

TEST_F(Writer, EmptyDumpWritesNothingButCreatesTheFile)
{
    ASSERT_EQ(Dll().TraceStart(path.c_str(), 0), 1);
    std::string empty = dir + "\\empty.log";
    // Switching the live trace to a new name does not create the file.
    ASSERT_EQ(Dll().TraceSetFileName(empty.c_str()), 1);
    EXPECT_FALSE(FileExists(empty));
    // For text, length 0 means reading up to the NUL. A dump of length 0 still returns 1 and
    // creates the file, but writes no line.
    EXPECT_EQ(Dll().TraceWrite(TRACE_HEXDUMP, "abc", 0), 1);
    EXPECT_TRUE(FileExists(empty));
    EXPECT_EQ(ReadFileBytes(empty), "");
    EXPECT_EQ(Dll().TraceStop(), 1);
}

// The call line of getaddrinfo as the library formats it, its node name
// being the only part of variable length.
std::string AddrInfoLine(const char *node)
{
    return "getaddrinfo(" + Hex(node) + " [" + node + "], 0x0 [], 0x0, 0x0) returned 0";
}

TEST_F(Writer, CallLineOf1024CharactersIsDropped)
{
    std::vector<char> node(1100, 'n');
    // An empty node gives fixed, the length of the line without node characters. The pointer stays
    // node.data(), so its hex text keeps the same width on every pass.
    node[0] = '\0';
    size_t fixed = AddrInfoLine(node.data()).size();
    ASSERT_EQ(Dll().TraceStart(path.c_str(), 0), 1);
    std::vector<std::string> written;
    for (size_t length : {1022u, 1023u, 1024u, 1025u}) {
        std::fill(node.begin(), node.end(), 'n');
        // Cutting the node at length - fixed makes the formatted line exactly length characters
        // long. Lines of 1022 and 1023 are written, while 1024 and 1025 are dropped whole.
        node[length - fixed] = '\0';
        std::string line = AddrInfoLine(node.data());
        ASSERT_EQ(line.size(), length);
        Dll().TraceGetAddrInfo(0, node.data(), nullptr, nullptr, nullptr);
        if (length < 1024)
            written.push_back("INF: " + line);
    }
    EXPECT_EQ(Dll().TraceStop(), 1);

    std::vector<std::string> lines = ReadLogLines(path);
    ASSERT_EQ(lines.size(), 2 + written.size());
    for (size_t i = 0; i < written.size(); i++)
        EXPECT_EQ(LineFromLevel(lines[i + 1]), written[i]);
}

TEST_F(Writer, ElapsedColumnCountsFromTheLastTextLine)
{
    ASSERT_EQ(Dll().TraceStart(path.c_str(), 0), 1);
    EXPECT_EQ(Dll().TraceWrite(0, "at once", 0), 1);
    // Sleeping 1200 ms between two text lines means the second line's elapsed value must be at
    // least 1200.
    Sleep(1200);
    EXPECT_EQ(Dll().TraceWrite(0, "later", 0), 1);
    EXPECT_EQ(Dll().TraceStop(), 1);

    std::vector<std::string> lines = ReadLogLines(path);
    ASSERT_EQ(lines.size(), 4u);
    LogTextLine started, atOnce, later;
    ASSERT_TRUE(ParseLogTextLine(lines[0], HostProgramName(), &started));
    ASSERT_TRUE(ParseLogTextLine(lines[1], HostProgramName(), &atOnce));
    ASSERT_TRUE(ParseLogTextLine(lines[2], HostProgramName(), &later));
    // The start line's elapsed column is four characters wide.
    EXPECT_EQ(started.elapsedText.size(), 4u);
    // A few milliseconds at most; generous for a loaded machine.
    EXPECT_LT(started.elapsed, 500);
    EXPECT_LT(atOnce.elapsed, 500);
    EXPECT_GE(later.elapsed, 1200);
    EXPECT_LT(later.elapsed, 5000);
}

TEST_F(Writer, DroppedLinesAndDumpsDoNotMoveTheClock)
{
    // Only failed calls and dumps pass; nothing is written at the start.
    ASSERT_EQ(Dll().TraceStart(path.c_str(), TRACE_ERRORS | TRACE_HEXDUMP), 1);
    Sleep(500);
    // The dropped text, the dropped warning and the dump passed here all fall between the two
    // sleeps. None of them resets the clock, so the ERR line counts both sleeps.
    EXPECT_EQ(Dll().TraceWrite(0, "dropped", 0), 0);
    Connect(-1, 1, 10035); // a warning, dropped
    EXPECT_EQ(Dll().TraceWrite(TRACE_HEXDUMP, "abc", 3), 1);
    Sleep(500);
    Connect(-1, 2, 10054);
    EXPECT_EQ(Dll().TraceStop(), 1);

    std::vector<std::string> lines = ReadLogLines(path);
    // The file holds two lines, the dump first and then the ERR line, with no start or stop line.
    ASSERT_EQ(lines.size(), 2u);
    LogTextLine failed;
    ASSERT_TRUE(ParseLogTextLine(lines[1], HostProgramName(), &failed)) << lines[1];
    EXPECT_EQ(TextFromLevel(failed), "ERR: connect(2, 0x0 [NULL], 16) returned -1 [10054]");
    EXPECT_GE(failed.elapsed, 1000);
}

} // namespace
