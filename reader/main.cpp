// tracelog: reads the logs that Kestrelnode9.TraceLog.dll writes.
//   tracelog COMMAND [options] LOG...
#include <stdio.h>
#include <string.h>

#include <exception>

#include "command_line.h"
#include "commands.h"
#include "input_file.h"
#include "tracelog_run.h"

namespace {

// One subcommand: its name on the command line, its line in the usage text, and the function that
// runs it with its own arguments.
struct Command {
    const char *name;
    const char *summary;
    int (*run)(int argc, char **argv);
};

// Looked up by exact name in this order; PrintUsage lists the commands in the same order.
const Command COMMANDS[] = {
    {"check", "check every line against the log's layout", tracelog::RunCheck},
    {"summary", "counts per call, trace and socket; gaps; totals", tracelog::RunSummary},
    {"errors", "every WRN and ERR line with its Winsock name and meaning", tracelog::RunErrors},
    {"follow", "the bytes of one socket's conversation", tracelog::RunFollow},
    {"report", "one HTML page: timeline of every socket, tables, errors", tracelog::RunReport},
    {"pcap", "the conversations as a pcapng capture", tracelog::RunPcap},
    {"run", "start a Windows program with its socket calls traced", RunTracedProgram},
};

// Writes to the given stream: stdout when help was asked for, stderr after a usage error.
void PrintUsage(FILE *out)
{
    fprintf(out, "usage: tracelog COMMAND [options] LOG...   (LOG \"-\" reads standard input)\n\n"
                 "commands:\n");
    for (const Command &command : COMMANDS)
        fprintf(out, "  %-9s %s\n", command.name, command.summary);
    fprintf(out, "\n\"tracelog COMMAND --help\" lists a command's options.\n"
                 "Exit status: 0 nothing found, 1 problems found, 2 usage or input error.\n");
}

}  // namespace

int main(int argc, char **argv)
{
    tracelog::UseBinaryStandardStreams();
    // A missing command is a usage error.
    if (argc < 2) {
        PrintUsage(stderr);
        return tracelog::EXIT_TROUBLE;
    }
    if (!strcmp(argv[1], "-h") || !strcmp(argv[1], "--help") || !strcmp(argv[1], "help")) {
        PrintUsage(stdout);
        return tracelog::EXIT_CLEAN;
    }
    for (const Command &command : COMMANDS) {
        if (strcmp(argv[1], command.name) != 0)
            continue;
        int status;
        try {
            // The command sees its own name as argv[0], followed only by the arguments after it.
            status = command.run(argc - 1, argv + 1);
        } catch (const std::exception &error) {
            fprintf(stderr, "tracelog %s: %s\n", command.name, error.what());
            status = tracelog::EXIT_TROUBLE;
        }
        // If buffered output can't be written, for example to a closed pipe or a full disk, any
        // status becomes trouble.
        if (fflush(stdout) != 0)
            status = tracelog::EXIT_TROUBLE;
        return status;
    }
    // No command matched the first argument.
    fprintf(stderr, "tracelog: unknown command \"%s\"\n\n", argv[1]);
    PrintUsage(stderr);
    return tracelog::EXIT_TROUBLE;
}
