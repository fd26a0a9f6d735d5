// tracelog errors: every WRN and ERR line with the Winsock name and meaning
// of its code, and --context lines of the same trace before it.
#include <stdio.h>

#include <nlohmann/json.hpp>

#include "command_line.h"
#include "commands.h"
#include "error_lines.h"
#include "json_text.h"

namespace tracelog {

namespace {

// A code with a name gets its name, number and meaning; one without gets only its number.
std::string CodeTitle(const ErrorLine &error)
{
    std::string title = error.warning ? "WRN " : "ERR ";
    if (*error.name)
        return title + error.name + " (" + std::to_string(error.code) + "): " + error.meaning;
    return title + std::to_string(error.code) + ": not a Windows Sockets error code";
}

// The mark, then the line number right-aligned in 7 columns: " > " and 42 give " >      42  "
// before the text.
std::string NumberedLine(const char *mark, uint64_t number, const std::string &text)
{
    char head[32];
    snprintf(head, sizeof(head), "%s%7llu  ", mark, (unsigned long long)number);
    return head + Printable(text) + "\n";
}

// The context lines come first, then the error line itself, marked " > ".
void PrintErrorText(const ErrorLine &error)
{
    std::string text = error.file + ":" + std::to_string(error.line) + ": " + CodeTitle(error) +
                       "\n";
    for (auto &context : error.context)
        text += NumberedLine("   ", context.first, context.second);
    text += NumberedLine(" > ", error.line, error.text);
    Print(text);
}

// first decides the separator, so the items form a valid JSON array inside the object RunErrors
// opens.
void PrintErrorJson(const ErrorLine &error, bool first)
{
    nlohmann::json context = nlohmann::json::array();
    for (auto &line : error.context)
        context.push_back({{"line", line.first}, {"text", line.second}});
    nlohmann::json item = {{"file", error.file},
                           {"line", error.line},
                           {"program", error.program},
                           {"key", KeyText(error.key)},
                           {"level", error.warning ? "WRN" : "ERR"},
                           {"code", error.code},
                           {"name", error.name},
                           {"meaning", error.meaning},
                           {"text", error.text},
                           {"context", context}};
    Print(first ? "\n" : ",\n");
    Print(JsonText(item));
}

}  // namespace

int RunErrors(int argc, char **argv)
{
    CommandLine command("errors",
                        "Every WRN and ERR line, with the Winsock name and meaning of its code.");
    command.AddFlag("json", "print the result as JSON");
    command.AddNumber("context", "show the N lines of the same trace before each", 0);
    int status;
    if (!command.Parse(argc, argv, &status))
        return status;
    bool json = command.Flag("json");
    uint64_t context = command.Number("context");
    // Values over 1000 are refused before any log is read.
    if (context > 1000)
        return command.UsageError("--context is at most 1000");
    bool first = true;
    // The listener calls this for each WRN or ERR line; first is captured by reference, so it
    // turns false after the first line is printed.
    ErrorLineListener listener((size_t)context, [&](const ErrorLine &error) {
        if (json)
            PrintErrorJson(error, first);
        else
            PrintErrorText(error);
        first = false;
    });
    if (json)
        Print("{\"lines\":[");
    if (!WalkLogs(command.Logs(), {&listener}))
        return EXIT_TROUBLE;
    uint64_t warnings = listener.Warnings(), errors = listener.Errors();
    if (json) {
        Print("],\"warnings\":" + std::to_string(warnings) +
              ",\"errors\":" + std::to_string(errors) + "}\n");
    } else {
        Print(std::to_string(warnings) + (warnings == 1 ? " warning, " : " warnings, ") +
              std::to_string(errors) + (errors == 1 ? " error\n" : " errors\n"));
    }
    // Any warning or error gives EXIT_PROBLEMS.
    return warnings + errors ? EXIT_PROBLEMS : EXIT_CLEAN;
}

}  // namespace tracelog
