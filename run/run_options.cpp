/*
 * Turns the words after "run" into RUN_OPTIONS. The OPTIONS table drives both parsing and the
 * usage text: each row gives a name, the kind of value it takes, and bits ORed into the trace
 * flags or the hook options. ParseRunOptions reads words that start with "-" until "--" or the
 * first other word, which is the program; everything from there is kept unparsed as the command
 * line. ReadRunOptions wraps the parse and prints usage on an error or on help. RunFailure and
 * MessageText serve every error message of the launcher.
 */
#include "run_options.h"

#include <wchar.h>

#include "command_words.h"
#include "hook_settings.h"
#include "kestrelnode9_tracelog.h"

namespace
{

// Where the value comes from is decided in ParseRunOptions: after "=" in the same word, or else
// the next word.
enum OPTION_VALUE { NO_VALUE, LOG_NAME, FLAGS, PROCESS_AND_THREAD };

struct RUN_OPTION {
    const wchar_t *name;
    OPTION_VALUE value;
    DWORD traceFlags; // added to the trace flags
    DWORD options;    // added to RUN_OPTIONS.options
    const char *help; // null: not for the user
};

const RUN_OPTION OPTIONS[] = {
    {L"--log", LOG_NAME, 0, 0,
     "log file name as TraceStart takes it (default: Kestrelnode9.log in the documents folder)"},
    {L"--dump", NO_VALUE, TRACE_HEXDUMP, 0,
     "dumps of the bytes sent and received (written anyway without --errors or --warnings)"},
    {L"--errors", NO_VALUE, TRACE_ERRORS, 0, "only failed calls that are errors"},
    {L"--warnings", NO_VALUE, TRACE_WARNINGS, 0, "only failed calls, warnings included"},
    {L"--thread", NO_VALUE, 0, HOOK_THREAD_TRACES,
     "one trace per thread, started at its first socket call (default: one for the process)"},
    {L"--follow", NO_VALUE, 0, HOOK_FOLLOW_CHILDREN,
     "also trace the programs that PROGRAM starts, into the same log"},
    {L"--flags", FLAGS, 0, 0,
     "more trace flags in hexadecimal (8: a new log; 10000000: write nothing)"},
    {L"--attach", PROCESS_AND_THREAD, 0, 0, nullptr},
};

// Matches by prefix, then needs the word to end there or go on with "=", and "=" only for options
// that take a value: "--log=a.txt" gives --log with "a.txt", while "--logfile" and "--dump=1"
// match nothing.
const RUN_OPTION *FindOption(const std::wstring &word, std::wstring *inlineValue)
{
    for (const RUN_OPTION &option : OPTIONS) {
        size_t length = wcslen(option.name);
        if (word.compare(0, length, option.name) != 0)
            continue;
        if (word.size() == length)
            return &option;
        if (word[length] == L'=' && option.value != NO_VALUE) {
            *inlineValue = word.substr(length + 1);
            return &option;
        }
    }
    return nullptr;
}

// No best-fit mapping: a character with no exact counterpart in the ANSI code page sets lossy and
// fails, so the name is not silently turned into a look-alike.
bool AnsiText(const std::wstring &text, std::string *ansi)
{
    if (text.empty()) {
        ansi->clear();
        return true;
    }
    BOOL lossy = FALSE;
    int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), (int)text.size(),
                                   nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy)
        return false;
    ansi->resize(size);
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), (int)text.size(), &(*ansi)[0],
                        size, nullptr, nullptr);
    return true;
}

bool TakeValue(const RUN_OPTION &option, const std::wstring &value, RUN_OPTIONS *options,
               std::string *error)
{
    if (option.value == LOG_NAME) {
        // The name must leave room for its terminator in HOOK_LOG_NAME_ROOM, since main copies
        // size plus one bytes into the settings.
        if (!AnsiText(value, &options->logName) ||
            options->logName.size() >= (size_t)HOOK_LOG_NAME_ROOM) {
            *error = "the log name \"" + MessageText(value) +
                     "\" is too long or not in the system's code page";
            return false;
        }
        return true;
    }
    wchar_t *end = nullptr;
    if (option.value == PROCESS_AND_THREAD) {
        // "1234:56" gives process 1234 and thread 56; trailing text or a zero for either one
        // fails.
        options->attachProcess = wcstoul(value.c_str(), &end, 10);
        if (*end == L':')
            options->attachThread = wcstoul(end + 1, &end, 10);
        if (*end || !options->attachProcess || !options->attachThread) {
            *error = "--attach takes PROCESS:THREAD";
            return false;
        }
        return true;
    }
    // Hexadecimal with no prefix needed: "--flags 8" adds 0x8. An empty value is refused by hand,
    // since wcstoul would leave end on the terminator and yield 0.
    unsigned long flags = wcstoul(value.c_str(), &end, 16);
    if (value.empty() || *end) {
        *error = "--flags takes a hexadecimal number, not \"" + MessageText(value) + "\"";
        return false;
    }
    options->traceFlags |= (DWORD)flags;
    return true;
}

} // namespace

bool ParseRunOptions(const wchar_t *afterRun, RUN_OPTIONS *options, std::string *error)
{
    const wchar_t *rest = SkipBlanks(afterRun);
    std::wstring word;
    // A break leaves rest on the word that ended the options, or just past "--".
    for (const wchar_t *next; (next = NextWord(rest, &word)); rest = next) {
        if (word == L"--") {
            rest = next;
            break;
        }
        if (word == L"-h" || word == L"--help") {
            options->help = true;
            return true;
        }
        // The first word without a leading "-" is the program; it stays in rest.
        if (word.compare(0, 1, L"-") != 0)
            break;
        std::wstring value;
        const RUN_OPTION *option = FindOption(word, &value);
        if (!option) {
            *error = "unknown option \"" + MessageText(word) + "\"";
            return false;
        }
        // The next word is taken only when the word had no "=", so "--log=" sets an empty name
        // instead of swallowing the program.
        if (option->value != NO_VALUE && value.empty() && word.find(L'=') == std::wstring::npos) {
            next = NextWord(next, &value);
            if (!next) {
                *error = MessageText(option->name) + " needs a value";
                return false;
            }
        }
        if (option->value != NO_VALUE && !TakeValue(*option, value, options, error))
            return false;
        // Bits are added for every option, valued or not, once its value was taken.
        options->traceFlags |= option->traceFlags;
        options->options |= option->options;
    }
    // rest is not moved past the program, so the command line handed on starts with the program
    // word as typed, then its arguments verbatim.
    if (!options->attachProcess && !NextWord(rest, &options->program)) {
        *error = "no program to run";
        return false;
    }
    options->commandLine = SkipBlanks(rest);
    // Without --thread, TRACE_PROCESS asks for one trace for the whole process.
    if (!(options->options & HOOK_THREAD_TRACES))
        options->traceFlags |= TRACE_PROCESS;
    return true;
}

// Rows with null help, such as --attach, are left out; %-12s lines the help texts up.
void PrintRunUsage(FILE *out)
{
    fprintf(out, "usage: tracelog run [options] [--] PROGRAM [ARGUMENTS...]\n\n"
                 "Runs PROGRAM as it would run alone, with every Windows Sockets call it makes\n"
                 "traced into the log by Kestrelnode9.TraceLog.dll. 32-bit and 64-bit programs\n"
                 "alike: the hook of the program's own architecture is used.\n\noptions:\n");
    for (const RUN_OPTION &option : OPTIONS) {
        if (!option.help)
            continue;
        std::string name = MessageText(option.name);
        if (option.value == LOG_NAME)
            name += " FILE";
        else if (option.value == FLAGS)
            name += " HEX";
        fprintf(out, "  %-12s %s\n", name.c_str(), option.help);
    }
    fprintf(out, "\nExit status: PROGRAM's own, or 2 when it could not be started traced\n"
                 "(nothing is started then).\n");
}

// False means stop and exit with *status: 2 after an error, with usage on stderr, or 0 after help,
// with usage on stdout. A null afterRun counts as an error.
bool ReadRunOptions(const wchar_t *afterRun, RUN_OPTIONS *options, int *status)
{
    std::string error;
    if (!afterRun || !ParseRunOptions(afterRun, options, &error)) {
        *status = RunFailure(error);
        PrintRunUsage(stderr);
        return false;
    }
    if (options->help) {
        PrintRunUsage(stdout);
        *status = 0;
        return false;
    }
    return true;
}

// Returns 2 so a caller can hand it straight back as the exit status; stderr is flushed before
// that.
int RunFailure(const std::string &message)
{
    fprintf(stderr, "tracelog run: %s\n", message.c_str());
    fflush(stderr);
    return 2;
}

// Unlike AnsiText, characters with no counterpart are replaced rather than refused, which is
// enough for messages; a failed conversion gives an empty string.
std::string MessageText(const std::wstring &text)
{
    if (text.empty())
        return std::string();
    int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr,
                                   nullptr);
    std::string converted(size > 0 ? size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), (int)text.size(), &converted[0], size,
                            nullptr, nullptr);
    return converted;
}
