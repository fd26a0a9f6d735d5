// The command line of `tracelog run` as tables: how its words split, what
// the options mean, and which part is the program's, passed on as typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_words.h"
#include "hook_settings.h"
#include "kestrelnode9_tracelog.h"
#include "run_options.h"

namespace
{

// Collects the words NextWord finds in line, in order. NextWord fills word and returns where the
// search for the next word starts; the loop ends when it returns null, so an empty or all-blank
// line gives an empty vector.
std::vector<std::wstring> Words(const wchar_t *line)
{
    std::vector<std::wstring> words;
    std::wstring word;
    for (const wchar_t *next = line; (next = NextWord(next, &word));)
        words.push_back(word);
    return words;
}

struct WordsCase {
    const wchar_t *line;
    std::vector<std::wstring> words;
};

TEST(RunCommandLine, WordsSplitAsTheRuntimeSplitsThem)
{
    // Each row pairs a raw line with the words it must split into. Blanks and tabs of any amount
    // separate words and are dropped at both ends; an empty line yields no word at all, whereas a
    // pair of quotes yields one empty word.
    const WordsCase CASES[] = {
        {L"  a b\t c  ", {L"a", L"b", L"c"}},
        {L"\"a b\" c", {L"a b", L"c"}},
        {L"a\\\\b c\\", {L"a\\\\b", L"c\\"}},      // backslashes before no quote stay
        {L"\"a\\\\\" b", {L"a\\", L"b"}},          // two and a quote: one, and the quote closes
        {L"a\\\"b", {L"a\"b"}},                    // one and a quote: the quote itself
        {L"\"a\"\"b\"", {L"a\"b"}},                // a doubled quote inside quotes
        {L"\"\" x", {L"", L"x"}},                  // an empty word
        {L"a\"b c\"d", {L"ab cd"}},                // quotes in the middle of a word
        {L"", {}},
    };
    for (const WordsCase &test : CASES) {
        SCOPED_TRACE(MessageText(test.line));
        EXPECT_EQ(Words(test.line), test.words);
    }
    // SkipProgramName returns the text after the first word and the blanks after it; the quotes
    // keep the path's space inside the word, and the two spaces in the second call are skipped
    // together.
    EXPECT_STREQ(SkipProgramName(L"\"C:\\Program Files\\t.exe\" run x"), L"run x");
    EXPECT_STREQ(SkipProgramName(L"C:\\a\\t.exe  run"), L"run");
}

struct OptionsCase {
    const wchar_t *line; // what follows "run"
    const char *logName;
    DWORD traceFlags;
    DWORD options;
    const wchar_t *program;
    const wchar_t *commandLine;
};

TEST(RunCommandLine, OptionsAndTheProgramsOwnPart)
{
    // The rows show that TRACE_PROCESS is added unless --thread is given, that --flags reads
    // hexadecimal (10000008 becomes 0x10000008) and is ORed with TRACE_PROCESS, that a value may
    // follow its option after a space or an equals sign, and that commandLine keeps everything
    // from the program's word on, quotes and spacing unchanged.
    const OptionsCase CASES[] = {
        {L"prog.exe", "", TRACE_PROCESS, 0, L"prog.exe", L"prog.exe"},
        {L"--log \"C:\\My Logs\\a.log\" -- prog.exe a \"b c\"", "C:\\My Logs\\a.log",
         TRACE_PROCESS, 0, L"prog.exe", L"prog.exe a \"b c\""},
        {L"--log=x.log prog", "x.log", TRACE_PROCESS, 0, L"prog", L"prog"},
        {L"--thread --dump --errors prog", "", TRACE_HEXDUMP | TRACE_ERRORS, HOOK_THREAD_TRACES,
         L"prog", L"prog"},
        {L"--warnings --follow prog", "", TRACE_WARNINGS | TRACE_PROCESS, HOOK_FOLLOW_CHILDREN,
         L"prog", L"prog"},
        {L"--flags 10000008 prog", "", 0x10000008 | TRACE_PROCESS, 0, L"prog", L"prog"},
        // Options after the program are the program's.
        {L"-- \"C:\\Program Files\\x.exe\"  --log y --thread", "", TRACE_PROCESS, 0,
         L"C:\\Program Files\\x.exe", L"\"C:\\Program Files\\x.exe\"  --log y --thread"},
        {L"prog --log y", "", TRACE_PROCESS, 0, L"prog", L"prog --log y"},
    };
    for (const OptionsCase &test : CASES) {
        SCOPED_TRACE(MessageText(test.line));
        RUN_OPTIONS options;
        std::string error;
        // ASSERT ends the whole test, not only this row, at the first line the parser refuses, and
        // prints the parser's error.
        ASSERT_TRUE(ParseRunOptions(test.line, &options, &error)) << error;
        EXPECT_EQ(options.logName, test.logName);
        EXPECT_EQ(options.traceFlags, test.traceFlags);
        EXPECT_EQ(options.options, test.options);
        EXPECT_EQ(options.program, test.program);
        EXPECT_EQ(options.commandLine, test.commandLine);
    }
}

struct RefusedCase {
    const wchar_t *line;
    const char *error;
};

TEST(RunCommandLine, WhatMakesNoSenseIsRefused)
{
    // Error texts are compared exactly. A flag without a value such as --dump refuses an equals
    // value, --flags refuses an empty one, and --attach needs the PROCESS:THREAD form.
    const RefusedCase CASES[] = {
        {L"", "no program to run"},
        {L"--thread --", "no program to run"},
        {L"--log", "--log needs a value"},
        {L"--flags xyz prog", "--flags takes a hexadecimal number, not \"xyz\""},
        {L"--flags= prog", "--flags takes a hexadecimal number, not \"\""},
        {L"--bogus prog", "unknown option \"--bogus\""},
        {L"--dump=1 prog", "unknown option \"--dump=1\""},
        {L"--attach 12 prog", "--attach takes PROCESS:THREAD"},
    };
    for (const RefusedCase &test : CASES) {
        SCOPED_TRACE(MessageText(test.line));
        RUN_OPTIONS options;
        std::string error;
        EXPECT_FALSE(ParseRunOptions(test.line, &options, &error));
        EXPECT_EQ(error, test.error);
    }
    RUN_OPTIONS help;
    std::string error;
    // --help is accepted among other options and before a program; the parse succeeds and sets
    // help.
    EXPECT_TRUE(ParseRunOptions(L"--log x --help prog", &help, &error));
    EXPECT_TRUE(help.help);
    RUN_OPTIONS attach;
    // With --attach no program is required: the numbers on either side of the colon fill
    // attachProcess and attachThread, and program stays empty.
    EXPECT_TRUE(ParseRunOptions(L"--attach 12:34 --log \"C:\\a.log\"", &attach, &error)) << error;
    EXPECT_EQ(attach.attachProcess, 12u);
    EXPECT_EQ(attach.attachThread, 34u);
    EXPECT_TRUE(attach.program.empty());
}

} // namespace
