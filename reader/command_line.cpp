#include "command_line.h"

#include <stdio.h>

#include "input_file.h"

namespace tracelog {

CommandLine::CommandLine(const std::string &command, const std::string &description)
    : command_(command), options_("tracelog " + command, description)
{
    options_.custom_help("[options]");
    options_.positional_help("LOG... (\"-\" for standard input)");
    options_.add_options()("h,help", "show this help")(
        "logs", "log files", cxxopts::value<std::vector<std::string>>());
    options_.parse_positional({"logs"});
}

cxxopts::OptionAdder CommandLine::Add()
{
    return options_.add_options();
}

bool CommandLine::Parse(int argc, char **argv, int *status)
{
    try {
        result_.reset(new cxxopts::ParseResult(options_.parse(argc, argv)));
    } catch (const cxxopts::exceptions::exception &error) {
        *status = UsageError(error.what());
        return false;
    }
    if (result_->count("help")) {
        Print(options_.help());
        *status = EXIT_CLEAN;
        return false;
    }
    if (result_->count("logs"))
        logs_ = (*result_)["logs"].as<std::vector<std::string>>();
    if (logs_.empty()) {
        *status = UsageError("no log given (\"-\" reads standard input)");
        return false;
    }
    return true;
}

void CommandLine::AddOutput(const std::string &what)
{
    options_.add_options()("o,output", what + " (\"-\" for standard output)",
                           cxxopts::value<std::string>());
}

bool CommandLine::OpenOutput(OutputFile *out, int *status) const
{
    if (!result_->count("output")) {
        *status = UsageError("-o FILE names what to write");
        return false;
    }
    out->path = (*result_)["output"].as<std::string>();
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
    bool ok = path == "-" ? fflush(file) == 0 : fclose(file) == 0;
    file = nullptr;
    return ok;
}

bool CommandLine::Flag(const std::string &name) const
{
    return result_->count(name) > 0 && (*result_)[name].as<bool>();
}

int CommandLine::UsageError(const std::string &message) const
{
    fprintf(stderr, "tracelog %s: %s (see tracelog %s --help)\n", command_.c_str(),
            message.c_str(), command_.c_str());
    return EXIT_TROUBLE;
}

bool WalkLogs(const std::vector<std::string> &logs, const std::vector<WalkListener *> &listeners)
{
    LogWalker walker;
    for (WalkListener *listener : listeners)
        walker.AddListener(listener);
    for (const std::string &log : logs) {
        std::string error;
        if (!walker.WalkFile(log, &error)) {
            fprintf(stderr, "tracelog: %s: %s\n", log.c_str(), error.c_str());
            return false;
        }
    }
    walker.Finish();
    return true;
}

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

std::string ConversationName(const Conversation &conversation)
{
    return std::to_string(conversation.socket) + "#" + std::to_string(conversation.generation);
}

std::string KeyText(uint32_t key)
{
    char text[16];
    snprintf(text, sizeof(text), "%04X", key);
    return text;
}

}  // namespace tracelog
