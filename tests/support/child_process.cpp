/*
 * Starts Windows processes for the tests and waits for them. StartProgram and StartChildProcess
 * build a command line from the quoted program path, a space and the arguments, call
 * CreateProcessA, close the thread handle and return the process handle, which the caller then
 * owns. StartProgramWithOutput also sends the child's standard output and error to new files
 * through inheritable handles. FinishProgram and WaitChildProcesses wait for those handles,
 * terminate processes that run past the timeout, read exit codes and close every handle they are
 * given.
 */
#include "child_process.h"

std::string SelfPath()
{
    char path[MAX_PATH + 1] = {0};
    // The buffer is zeroed and one byte longer than the size passed, so the string stays
    // terminated even when the path fills all MAX_PATH characters.
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

std::string SelfFolder()
{
    std::string path = SelfPath();
    // Cuts at the last backslash, so "C:\build\tests.exe" gives "C:\build"; with no backslash,
    // find_last_of returns npos and the whole path comes back.
    return path.substr(0, path.find_last_of('\\'));
}

HANDLE StartChildProcess(const std::string &arguments, DWORD *processId)
{
    return StartProgram(SelfPath(), arguments, processId);
}

HANDLE StartProgram(const std::string &program, const std::string &arguments, DWORD *processId)
{
    // Quoting keeps a program path that contains spaces together as the child's first argument.
    std::string commandLine = "\"" + program + "\" " + arguments;
    // CreateProcessA may write into its command-line buffer, so it gets a writable,
    // zero-terminated copy rather than the string's const data.
    std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
    mutableLine.push_back('\0');
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info;
    ZeroMemory(&info, sizeof(info));
    if (!CreateProcessA(program.c_str(), mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info))
        return nullptr;
    // Only the process handle is needed, so the thread handle is closed here; the caller must
    // close the returned handle, for example through FinishProgram.
    CloseHandle(info.hThread);
    if (processId)
        *processId = info.dwProcessId;
    return info.hProcess;
}

namespace
{

HANDLE CreateInheritedOutput(const std::string &path)
{
    // bInheritHandle TRUE lets the handle pass to the child; CREATE_ALWAYS empties an existing
    // file, and FILE_SHARE_READ lets the test read it while the child still writes.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

HANDLE StartProgramWithOutput(const std::string &program, const std::string &arguments,
                              const std::string &outputPath, const std::string &errorPath)
{
    HANDLE output = CreateInheritedOutput(outputPath);
    // With an empty errorPath both streams share one handle and so one file.
    HANDLE error = errorPath.empty() ? output : CreateInheritedOutput(errorPath);
    // CreateFileA reports failure as INVALID_HANDLE_VALUE, not null, which is why both results are
    // compared against it.
    bool opened = output != INVALID_HANDLE_VALUE && error != INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION info;
    ZeroMemory(&info, sizeof(info));
    bool created = false;
    if (opened) {
        std::string commandLine = "\"" + program + "\" " + arguments;
        STARTUPINFOA startup;
        ZeroMemory(&startup, sizeof(startup));
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = error;
        // The standard handles set in startup reach the child only because bInheritHandles is
        // TRUE.
        created = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0,
                                 nullptr, nullptr, &startup, &info) != FALSE;
    }
    // The child holds its own inherited copies, so the parent closes its copies whether or not
    // creation succeeded; the files stay open until the child exits.
    if (output != INVALID_HANDLE_VALUE)
        CloseHandle(output);
    // Skipping error when it is the shared output handle keeps that handle from being closed
    // twice.
    if (error != output && error != INVALID_HANDLE_VALUE)
        CloseHandle(error);
    if (!created)
        return nullptr;
    CloseHandle(info.hThread);
    return info.hProcess;
}

DWORD FinishProgram(HANDLE process, DWORD timeoutMs)
{
    // A null handle, such as a failed start, returns -1 without waiting.
    if (!process)
        return (DWORD)-1;
    DWORD exitCode = (DWORD)-1;
    // On a timeout or a failed wait the process is terminated and -1 is returned, since exitCode
    // is read only after a successful wait.
    if (WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process, &exitCode);
    else
        TerminateProcess(process, (UINT)-1);
    CloseHandle(process);
    return exitCode;
}

bool WaitChildProcesses(const std::vector<HANDLE> &processes, DWORD timeoutMs, std::string *failure)
{
    bool ok = true;
    // One deadline covers all processes together. The signed cast survives GetTickCount wrapping:
    // deadline 0x10 and now 0xFFFFFFF0 give 0x20 ms left; once the deadline has passed, the
    // difference is negative and the remaining processes get a zero-wait check.
    DWORD deadline = GetTickCount() + timeoutMs;
    for (size_t i = 0; i < processes.size(); i++) {
        DWORD now = GetTickCount();
        DWORD left = (LONG)(deadline - now) > 0 ? deadline - now : 0;
        DWORD exitCode = 1;
        if (WaitForSingleObject(processes[i], left) != WAIT_OBJECT_0) {
            // failure must be non-null, and messages are appended to it. After the kill, a wait of
            // up to 5 seconds gives the process time to end before its handle is closed.
            TerminateProcess(processes[i], 99);
            WaitForSingleObject(processes[i], 5000);
            *failure += "child " + std::to_string(i) + " timed out; ";
            ok = false;
        } else if (!GetExitCodeProcess(processes[i], &exitCode) || exitCode != 0) {
            *failure +=
                "child " + std::to_string(i) + " exit code " + std::to_string(exitCode) + "; ";
            ok = false;
        }
        // Every handle is closed, including those of processes that failed, and the loop never
        // stops early.
        CloseHandle(processes[i]);
    }
    return ok;
}
