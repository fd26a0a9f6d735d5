/*
 * Runs `tracelog run` by handing it to a launcher. The command line is read whole from the system
 * and the options are checked. The program is then found and its architecture read, and the
 * launcher in that architecture's folder beside this executable is started with the text after
 * "run" passed on unchanged. The parent then leaves console signals to the child and exits with
 * the child's exit code.
 */
#include "tracelog_run.h"

#include <string.h>

#include "child_process.h"
#include "command_words.h"
#include "hook_settings.h"
#include "program_image.h"
#include "run_options.h"

int RunTracedProgram(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    std::wstring command;
    // NextWord takes the command word itself ("run"), so afterRun points at the options and the
    // program exactly as typed.
    const wchar_t *afterRun = NextWord(SkipProgramName(GetCommandLineW()), &command);
    RUN_OPTIONS options;
    int status;
    if (!ReadRunOptions(afterRun, &options, &status))
        return status;
    std::wstring program;
    if (!FindProgram(options.program, &program))
        return RunFailure(MessageText(options.program) + ": " + ProgramKindProblem(PROGRAM_MISSING));
    PROGRAM_KIND kind = ReadProgramKind(program);
    const char *architecture = ArchitectureFolder(kind);
    if (!architecture)
        return RunFailure(MessageText(program) + ": " + ProgramKindProblem(kind));

    std::wstring folder(architecture, architecture + strlen(architecture));
    std::wstring launcher = OwnFolder() + folder + L"\\" + TRACE_RUN_LAUNCHER_NAME;
    if (!IsFile(launcher))
        return RunFailure(MessageText(program) + " is an " + architecture + " program, and no " +
                          architecture + " hook is installed (" + MessageText(launcher) +
                          " is missing)");
    PROCESS_INFORMATION process;
    std::string error;
    if (!StartChild(launcher, L"\"" + launcher + L"\" " + afterRun, 0, &process, &error))
        return RunFailure("cannot start " + MessageText(launcher) + ": " + error);
    LeaveConsoleSignalsToChild();
    return (int)WaitForExitCode(process);
}
