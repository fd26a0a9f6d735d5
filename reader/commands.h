// The commands of tracelog, each in its own file: a listener on the walk
// over the logs and the printers of its result. Each takes the command's
// own arguments (argv[0] is the command's name) and returns the exit status.
#ifndef TRACELOG_READER_COMMANDS_H
#define TRACELOG_READER_COMMANDS_H

namespace tracelog {

int RunCheck(int argc, char **argv);
int RunSummary(int argc, char **argv);
int RunErrors(int argc, char **argv);
int RunFollow(int argc, char **argv);
int RunReport(int argc, char **argv);
int RunPcap(int argc, char **argv);

}  // namespace tracelog

#endif
