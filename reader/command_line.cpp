/*
 * Wraps the cxxopts parser behind a private Parser struct, so commands declare their options and
 * then read typed values back by name. The constructor registers help and the positional log list,
 * each command adds its own options, and Parse stores the parse result that Has, Flag, Text,
 * Number and OpenOutput read; those accessors dereference that result, so they need a Parse that
 * returned true. WalkLogs feeds every named log through one LogWalker with the given listeners,
 * and the remaining helpers turn bytes and keys into text for output.
 */
#include "command_line.h"

#include <stdio.h>

#include <cxxopts.hpp>

#include "input_file.h"

namespace tracelog {

// The result is held by pointer because a cxxopts ParseResult only exists once parse has run.
struct CommandLine::Parser {
    explicit Parser(const std::string &program, const std::string &description)
        : options(program, description)
    {
    }
    cxxopts::Options options;
    std::unique_ptr<cxxopts::ParseResult> result;
};

CommandLine::CommandLine(const std::string &command, const std::string &description)
    : command_(command), parser_(new Parser("tracelog " + command, description))
{
    cxxopts::Options &options = parser_->options;
    options.custom_help("[options]");
    options.positional_help("LOG... (\"-\" for standard input)");
    options.add_options()("h,help", "show this help")(
        "logs", "log files", cxxopts::value<std::vector<std::string>>());
    // Every argument that is not an option is collected into "logs", so the logs may sit before,
    // between or after options.
    options.parse_positional({"logs"});
}

CommandLine::~CommandLine() = default;

void CommandLine::AddFlag(const std::string &spec, const std::string &help)
{
    parser_->options.add_options()(spec, help);
}

void CommandLine::AddText(const std::string &spec, const std::string &help,
                          const std::string &fallback)
{
    auto value = cxxopts::value<std::string>();
    // An empty fallback registers no default, so Has stays false until the option is actually
    // given.
    if (!fallback.empty())
        value->default_value(fallback);
    parser_->options.add_options()(spec, help, value);
}

void CommandLine::AddNumber(const std::string &spec, const std::string &help, uint64_t fallback)
{
    // The fallback is passed as text because cxxopts takes default values as strings and converts
    // them when the value is read.
    parser_->options.add_options()(
        spec, help, cxxopts::value<uint64_t>()->default_value(std::to_string(fallback)));
}

void CommandLine::AddOutput(const std::string &what)
{
    // No fallback is given, which is what lets OpenOutput refuse to run when -o is absent.
    AddText("o,output", what + " (\"-\" for standard output)");
}

bool CommandLine::Parse(int argc, char **argv, int *status)
{
    try {
        // Any cxxopts parse error, such as an unknown option or a bad number, becomes a usage
        // error with status 2.
        parser_->result.reset(new cxxopts::ParseResult(parser_->options.parse(argc, argv)));
    } catch (const cxxopts::exceptions::exception &error) {
        *status = UsageError(error.what());
        return false;
    }
    const cxxopts::ParseResult &result = *parser_->result;
    // Help is checked before the log list, so "--help" works without naming any log and ends with
    // status 0.
    if (result.count("help")) {
        Print(parser_->options.help());
        *status = EXIT_CLEAN;
        return false;
    }
    if (result.count("logs"))
        logs_ = result["logs"].as<std::vector<std::string>>();
    if (logs_.empty()) {
        *status = UsageError("no log given (\"-\" reads standard input)");
        return false;
    }
    return true;
}

bool CommandLine::Has(const std::string &name) const
{
    const cxxopts::ParseResult &result = *parser_->result;
    if (result.count(name) > 0)
        return true;
    try {
        // Asking for an option that was never given makes cxxopts throw, which the catch below
        // turns into false.
        return result[name].has_default();
    } catch (const cxxopts::exceptions::exception &) {
        return false;  // neither given nor with a fallback
    }
}

bool CommandLine::Flag(const std::string &name) const
{
    // The count is checked first so that a flag that was not given reads as false instead of being
    // converted from an empty value.
    return parser_->result->count(name) > 0 && (*parser_->result)[name].as<bool>();
}

std::string CommandLine::Text(const std::string &name) const
{
    return Has(name) ? (*parser_->result)[name].as<std::string>() : std::string();
}

uint64_t CommandLine::Number(const std::string &name) const
{
    // Only valid for options added with AddNumber, whose default means a value is always present.
    return (*parser_->result)[name].as<uint64_t>();
}

bool CommandLine::OpenOutput(OutputFile *out, int *status) const
{
    if (!Has("output")) {
        *status = UsageError("-o FILE names what to write");
        return false;
    }
    out->path = Text("output");
    // "-" selects standard output; anything else is created in binary mode so the bytes are
    // written unchanged.
    out->file = out->path == "-" ? stdout : fopen(out->path.c_str(), "wb");
    if (!out->file) {
        fprintf(stderr, "tracelog %s: %s: can't create it\n", command_.c_str(), out->path.c_str());
        *status = EXIT_TROUBLE;
        return false;
    }
    return true;
}

bool OutputFile::Close()
{
    // Standard output is flushed instead of closed, so it stays usable; either way a failure is
    // what reports lost data.
    bool ok = path == "-" ? fflush(file) == 0 : fclose(file) == 0;
    file = nullptr;
    return ok;
}

int CommandLine::UsageError(const std::string &message) const
{
    fprintf(stderr, "tracelog %s: %s (see tracelog %s --help)\n", command_.c_str(),
            message.c_str(), command_.c_str());
    return EXIT_TROUBLE;
}

bool WalkLogs(const std::vector<std::string> &logs, const std::vector<WalkListener *> &listeners,
              WalkLimits limits)
{
    LogWalker walker(limits);
    for (WalkListener *listener : listeners)
        walker.AddListener(listener);
    for (const std::string &log : logs) {
        std::string error;
        // Stops at the first log that can't be read, so Finish runs only after every log has been
        // walked.
        if (!walker.WalkFile(log, &error)) {
            fprintf(stderr, "tracelog: %s: %s\n", log.c_str(), error.c_str());
            return false;
        }
    }
    walker.Finish();
    return true;
}

// For example, the bytes 'A', 0x0A and a backslash become A\x0A\\; the reserve is only a lower
// bound, since escapes grow the text.
std::string Printable(std::string_view bytes)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c == '\\') {
            text += "\\\\";
        } else if (c >= 0x20 && c <= 0x7E) {
            text += (char)c;
        } else {
            text += "\\x";
            text += HEX[c >> 4];
            text += HEX[c & 15];
        }
    }
    return text;
}

void Print(std::string_view text)
{
    fwrite(text.data(), 1, text.size(), stdout);
}

std::string KeyText(uint32_t key)
{
    char text[16];
    // Uppercase hex padded to at least four digits, so 36 gives "0024"; a 32-bit key needs at most
    // eight digits, which fits the buffer.
    snprintf(text, sizeof(text), "%04X", key);
    return text;
}

}  // namespace tracelog
