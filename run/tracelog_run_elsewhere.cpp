// `tracelog run` outside Windows: there is no Windows program to start.
#include "tracelog_run.h"

#include <stdio.h>

int RunTracedProgram(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    fprintf(stderr, "tracelog run: starts Windows programs, so it needs the Windows tracelog.exe "
                    "(with its x86 and x64 folders)\n");
    return 2;
}
