// What every command shares: its options around the list of logs, the
// exit statuses, the walk over the logs, and printing.
#ifndef TRACELOG_READER_COMMAND_LINE_H
#define TRACELOG_READER_COMMAND_LINE_H

#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "log_walker.h"

namespace tracelog {

enum ExitStatus {
    EXIT_CLEAN = 0,     // nothing to report
    EXIT_PROBLEMS = 1,  // the log has what the command looks for
    EXIT_TROUBLE = 2    // a usage error, or an input that can't be read
};

// A file a command writes, or standard output for "-".
struct OutputFile {
    std::string path;
    FILE *file = nullptr;
    // False when something could not be written.
    bool Close();
};

// A command's options around the list of logs, parsed by the argument
// parser (kept out of this header: it is heavy to compile). An option's
// spec is its long name, or "s,socket" for a short one too.
class CommandLine {
public:
    CommandLine(const std::string &command, const std::string &description);
    ~CommandLine();

    void AddFlag(const std::string &spec, const std::string &help);
    // A text option; without fallback it has no value unless given.
    void AddText(const std::string &spec, const std::string &help,
                 const std::string &fallback = "");
    void AddNumber(const std::string &spec, const std::string &help, uint64_t fallback);
    // -o FILE, required: what the command writes.
    void AddOutput(const std::string &what);

    // False when the command must stop with *status: after --help (0), or
    // on a usage error (2, described on standard error).
    bool Parse(int argc, char **argv, int *status);

    const std::vector<std::string> &Logs() const { return logs_; }
    bool Has(const std::string &name) const;  // given, or with a fallback
    bool Flag(const std::string &name) const;
    std::string Text(const std::string &name) const;
    uint64_t Number(const std::string &name) const;
    // After Parse: opens -o's file; false and *status when it can't.
    bool OpenOutput(OutputFile *out, int *status) const;
    // For checks of the values after parsing: prints and gives 2.
    int UsageError(const std::string &message) const;

private:
    struct Parser;
    std::string command_;
    std::unique_ptr<Parser> parser_;
    std::vector<std::string> logs_;
};

// Walks the logs in order with the listeners. An input that can't be read
// is named on standard error and gives false.
bool WalkLogs(const std::vector<std::string> &logs, const std::vector<WalkListener *> &listeners,
              WalkLimits limits = WalkLimits());

// Bytes as text safe for a terminal: printable ASCII as it is, anything
// else as \xNN (and the backslash as \\).
std::string Printable(std::string_view bytes);

// Standard output, written as bytes.
void Print(std::string_view text);

// "0024"
std::string KeyText(uint32_t key);

}  // namespace tracelog

#endif
