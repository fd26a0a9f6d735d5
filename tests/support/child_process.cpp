#include "child_process.h"

std::string SelfPath()
{
    char path[MAX_PATH + 1] = {0};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

HANDLE StartChildProcess(const std::string &arguments, DWORD *processId)
{
    return StartProgram(SelfPath(), arguments, processId);
}

HANDLE StartProgram(const std::string &program, const std::string &arguments, DWORD *processId)
{
    std::string commandLine = "\"" + program + "\" " + arguments;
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
    CloseHandle(info.hThread);
    if (processId)
        *processId = info.dwProcessId;
    return info.hProcess;
}

bool WaitChildProcesses(const std::vector<HANDLE> &processes, DWORD timeoutMs, std::string *failure)
{
    bool ok = true;
    DWORD deadline = GetTickCount() + timeoutMs;
    for (size_t i = 0; i < processes.size(); i++) {
        DWORD now = GetTickCount();
        DWORD left = (LONG)(deadline - now) > 0 ? deadline - now : 0;
        DWORD exitCode = 1;
        if (WaitForSingleObject(processes[i], left) != WAIT_OBJECT_0) {
            TerminateProcess(processes[i], 99);
            WaitForSingleObject(processes[i], 5000);
            *failure += "child " + std::to_string(i) + " timed out; ";
            ok = false;
        } else if (!GetExitCodeProcess(processes[i], &exitCode) || exitCode != 0) {
            *failure +=
                "child " + std::to_string(i) + " exit code " + std::to_string(exitCode) + "; ";
            ok = false;
        }
        CloseHandle(processes[i]);
    }
    return ok;
}
