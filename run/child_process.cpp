#include "child_process.h"

#include <stdio.h>

#include <vector>

namespace
{

BOOL WINAPI IgnoreSignal(DWORD signal)
{
    return signal == CTRL_C_EVENT || signal == CTRL_BREAK_EVENT;
}

// A standard handle the child can inherit (console handles of older
// systems refuse the change and are passed on anyway).
HANDLE Inheritable(DWORD which)
{
    HANDLE handle = GetStdHandle(which);
    if (handle && handle != INVALID_HANDLE_VALUE)
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

} // namespace

std::wstring OwnFolder()
{
    std::vector<WCHAR> path(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), (DWORD)path.size());
        if (length && length < path.size()) {
            std::wstring text(path.data(), length);
            return text.substr(0, text.find_last_of(L'\\') + 1);
        }
        if (!length || path.size() >= 32768)
            return std::wstring();
        path.resize(path.size() * 2);
    }
}

bool StartChild(const std::wstring &program, const std::wstring &commandLine, DWORD creationFlags,
                PROCESS_INFORMATION *process, std::string *failure)
{
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Inheritable(STD_INPUT_HANDLE);
    startup.hStdOutput = Inheritable(STD_OUTPUT_HANDLE);
    startup.hStdError = Inheritable(STD_ERROR_HANDLE);
    std::vector<WCHAR> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, creationFlags,
                       nullptr, nullptr, &startup, process))
        return true;
    *failure = SystemMessage(GetLastError());
    return false;
}

void LeaveConsoleSignalsToChild()
{
    SetConsoleCtrlHandler(IgnoreSignal, TRUE);
}

DWORD WaitForExitCode(const PROCESS_INFORMATION &process)
{
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

std::string SystemMessage(DWORD error)
{
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof(text), nullptr);
    while (length && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                      text[length - 1] == ' ' || text[length - 1] == '.'))
        length--;
    std::string message(text, length);
    char code[32];
    snprintf(code, sizeof(code), "system error %lu", error);
    return message.empty() ? code : message + " (" + code + ")";
}
