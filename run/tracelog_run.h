// `tracelog run`: the command of the log reader that starts a Windows
// program with its socket calls traced. The Windows tracelog.exe hands the
// command over to the launcher of the program's architecture; elsewhere it
// only says that it needs Windows.
#ifndef TRACELOG_RUN_TRACELOG_RUN_H
#define TRACELOG_RUN_TRACELOG_RUN_H

// The reader's command signature; the command line is read whole from
// the system, so that the program's part is handed on exactly as typed.
int RunTracedProgram(int argc, char **argv);

#endif
