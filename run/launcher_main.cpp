// Kestrelnode9.TraceRun.exe: starts a program of its own architecture with
// the hook in it, waits for it and returns its exit code. `tracelog run`
// hands over to the launcher in the folder of the program's architecture
// (x86\ or x64\), which also holds the hook and the trace DLL.
#include <stdio.h>
#include <string.h>

#include "child_process.h"
#include "command_words.h"
#include "hook_placement.h"
#include "kestrelnode9_tracelog_bind.h"
#include "program_image.h"
#include "run_options.h"

namespace
{

// Asks the trace DLL that the program will use whether it takes the log
// name, with a trace that writes nothing (and deletes nothing), and keeps
// the full path it makes of it: the program, and any program it starts,
// write to that file whatever their current folder.
bool ResolveLogName(const std::wstring &traceDllPath, RUN_OPTIONS *options, std::string *failure)
{
    HMODULE dll = LoadLibraryW(traceDllPath.c_str());
    TRACE_FUNCTIONS trace;
    if (!dll || BindTraceFunctions(dll, &trace) != 0) {
        *failure = "the trace DLL beside the hook cannot be loaded: " + MessageText(traceDllPath);
        if (dll)
            FreeLibrary(dll);
        return false;
    }
    DWORD flags = (options->traceFlags & ~TRACE_OVERWRITE) | TRACE_SUSPEND;
    bool accepted = trace.TraceStart(options->logName.c_str(), flags) != 0;
    char path[HOOK_LOG_NAME_ROOM];
    int length = accepted ? trace.TraceGetFileName(path, sizeof(path)) : 0;
    trace.TraceStop();
    FreeLibrary(dll);
    if (!accepted) {
        *failure = "the trace DLL refuses the log name \"" + options->logName +
                   "\" (programs, devices, folders, read-only files and paths over 255 "
                   "characters are refused)";
        return false;
    }
    if (length > 0 && length < (int)sizeof(path))
        options->logName.assign(path, length);
    return true;
}

std::string HookFailure(DWORD code)
{
    switch (code) {
    case HOOK_NOT_LOADED:
        return "the hook could not be loaded into it";
    case HOOK_BAD_SETTINGS:
        return "the hook and the launcher are from different builds";
    case HOOK_NO_TRACE_DLL:
        return "the trace DLL could not be loaded into it";
    case HOOK_LOG_REFUSED:
        return "the trace DLL refused the log name in it";
    case HOOK_NO_KERNEL_FUNCTIONS:
        return "the loader functions to hook were not found in it";
    default:
        char text[64];
        snprintf(text, sizeof(text), "it ended first, with exit code 0x%lX", code);
        return text;
    }
}

// Starts the program suspended, puts the hook in and lets it go; waits
// until the hook is in place (or the program ended without it).
int RunWithHook(const std::wstring &program, const RUN_OPTIONS &options,
                const HOOK_SETTINGS &settings, DWORD startOffset)
{
    std::string name = MessageText(program), failure;
    PROCESS_INFORMATION process;
    if (!StartChild(program, options.commandLine, CREATE_SUSPENDED, &process, &failure))
        return RunFailure("cannot start " + name + ": " + failure);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ready)
        failure = "no event for the hook: " + SystemMessage(GetLastError());
    else if (!OfThisArchitecture(process.hProcess))
        failure = "it runs as a process of another architecture than " TRACE_RUN_ARCHITECTURE;
    const char *failedStep = nullptr;
    if (failure.empty() &&
        (failedStep = PlaceHook(process.hProcess, process.hThread, settings, startOffset, ready)))
        failure = std::string(failedStep) + " failed: " + SystemMessage(GetLastError());
    if (!failure.empty() || ResumeThread(process.hThread) == (DWORD)-1) {
        TerminateProcess(process.hProcess, 2);
        WaitForExitCode(process);
        if (ready)
            CloseHandle(ready);
        return RunFailure("cannot trace " + name + ": " +
                          (failure.empty() ? SystemMessage(GetLastError()) : failure));
    }
    HANDLE waits[] = {ready, process.hProcess};
    DWORD first = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    CloseHandle(ready);
    DWORD code = WaitForExitCode(process);
    if (first != WAIT_OBJECT_0)
        return RunFailure("the hook did not start in " + name + ": " + HookFailure(code));
    return (int)code;
}

// A program that a traced program started, suspended, of this launcher's
// architecture while the traced program is of the other: the hook is put in
// and the starter resumes it.
int AttachHook(const RUN_OPTIONS &options, const HOOK_SETTINGS &settings, DWORD startOffset)
{
    HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, options.attachProcess);
    HANDLE thread = OpenThread(THREAD_ALL_ACCESS, FALSE, options.attachThread);
    const char *failedStep = !process || !thread ? "opening the program"
                                                 : PlaceHook(process, thread, settings,
                                                             startOffset, nullptr);
    std::string failure = failedStep ? std::string(failedStep) + " failed: " +
                                           SystemMessage(GetLastError())
                                     : std::string();
    if (thread)
        CloseHandle(thread);
    if (process)
        CloseHandle(process);
    return failedStep ? RunFailure("cannot trace process " +
                                   std::to_string(options.attachProcess) + ": " + failure)
                      : 0;
}

// The program, of this launcher's architecture; 0 when it is one, else
// the exit status after saying what is wrong.
int CheckProgram(const RUN_OPTIONS &options, std::wstring *program)
{
    if (!FindProgram(options.program, program))
        return RunFailure(MessageText(options.program) + ": " + ProgramKindProblem(PROGRAM_MISSING));
    PROGRAM_KIND kind = ReadProgramKind(*program);
    const char *architecture = ArchitectureFolder(kind);
    if (!architecture)
        return RunFailure(MessageText(*program) + ": " + ProgramKindProblem(kind));
    if (strcmp(architecture, TRACE_RUN_ARCHITECTURE) != 0)
        return RunFailure(MessageText(*program) + " is an " + architecture +
                          " program; this launcher runs " TRACE_RUN_ARCHITECTURE
                          " programs (tracelog run picks the right one)");
    return 0;
}

} // namespace

int main()
{
    RUN_OPTIONS options;
    int status;
    if (!ReadRunOptions(SkipProgramName(GetCommandLineW()), &options, &status))
        return status;
    std::wstring program;
    bool attaching = options.attachProcess != 0;
    status = attaching ? 0 : CheckProgram(options, &program);
    if (status)
        return status;

    std::wstring folder = OwnFolder();
    std::wstring hookPath = folder + TRACE_HOOK_DLL_NAME;
    std::wstring traceDllPath = folder + TRACE_LOG_DLL_NAME;
    if (!IsFile(hookPath))
        return RunFailure("the " TRACE_RUN_ARCHITECTURE " hook is missing: " +
                          MessageText(hookPath));
    if (!IsFile(traceDllPath))
        return RunFailure("the trace DLL is missing beside the hook: " +
                          MessageText(traceDllPath));
    if (hookPath.size() >= (size_t)HOOK_PATH_ROOM)
        return RunFailure("the hook's path is too long: " + MessageText(hookPath));
    std::string error;
    if (!attaching && !ResolveLogName(traceDllPath, &options, &error))
        return RunFailure(error);
    DWORD startOffset = HookStartOffset(hookPath.c_str());
    if (!startOffset)
        return RunFailure("the hook cannot be loaded: " + MessageText(hookPath));

    HOOK_SETTINGS settings;
    ZeroMemory(&settings, sizeof(settings));
    settings.size = sizeof(settings);
    settings.traceFlags = options.traceFlags;
    settings.options = options.options;
    memcpy(settings.logName, options.logName.c_str(), options.logName.size() + 1);
    memcpy(settings.hookPath, hookPath.c_str(), (hookPath.size() + 1) * sizeof(WCHAR));
    if (attaching)
        return AttachHook(options, settings, startOffset);
    LeaveConsoleSignalsToChild();
    return RunWithHook(program, options, settings, startOffset);
}
