// The subject's main: the conversation on one or more threads, printed
// after they all ended, thread by thread, so that the output is the same
// from run to run.
//   --threads N    N conversations at once, one per thread
//   --exit N       the exit code when every step went to plan (else 1)
//   --touch FILE   creates FILE first: a sign that the program ran
//   --no-sockets   no Winsock at all; says whether ws2_32.dll is loaded
//   --child PATH   first runs the program at PATH (with its conversation)
//                  and waits for it; its lines come before "parent:"
//   --end HOW      how the program ends after its conversations: return
//                  (from main), busy (ExitProcess while two threads are in
//                  the middle of socket calls), terminate (TerminateProcess
//                  of itself), crash (an unhandled access violation)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "subject_winsock.h"

namespace
{

struct THREAD_RUN {
    const WINSOCK *ws;
    std::string output;
    bool ok;
};

DWORD WINAPI ConverseOnThread(void *parameter)
{
    THREAD_RUN *run = (THREAD_RUN *)parameter;
    run->ok = Converse(*run->ws, &run->output);
    return 0;
}

DWORD WINAPI TalkOnThread(void *parameter)
{
    KeepTalking(*(const WINSOCK *)parameter);
    return 0;
}

bool RunConversations(const WINSOCK &ws, int threads)
{
    std::vector<THREAD_RUN> runs(threads, THREAD_RUN{&ws, std::string(), false});
    if (threads == 1) {
        ConverseOnThread(&runs[0]);
    } else {
        std::vector<HANDLE> handles;
        for (THREAD_RUN &run : runs)
            handles.push_back(CreateThread(nullptr, 0, ConverseOnThread, &run, 0, nullptr));
        for (HANDLE handle : handles) {
            WaitForSingleObject(handle, INFINITE);
            CloseHandle(handle);
        }
    }
    bool ok = true;
    for (size_t i = 0; i < runs.size(); i++) {
        if (threads > 1)
            printf("thread %u:\n", (unsigned)i + 1);
        fputs(runs[i].output.c_str(), stdout);
        ok = ok && runs[i].ok;
    }
    return ok;
}

// The child prints to the same output, before the parent prints anything.
bool RunChild(const char *program)
{
    std::string commandLine = std::string("\"") + program + "\"";
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof(startup));
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child;
    if (!CreateProcessA(program, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &child))
        return false;
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    printf("child exited with %lu\nparent:\n", code);
    fflush(stdout);
    return code == 0;
}

void End(const WINSOCK &ws, const char *how, int code)
{
    fflush(stdout);
    if (!strcmp(how, "busy")) {
        for (int i = 0; i < 2; i++)
            CloseHandle(CreateThread(nullptr, 0, TalkOnThread, (void *)&ws, 0, nullptr));
        Sleep(200);
        ExitProcess(code);
    } else if (!strcmp(how, "terminate")) {
        TerminateProcess(GetCurrentProcess(), code);
    } else if (!strcmp(how, "crash")) {
        SetErrorMode(SEM_NOGPFAULTERRORBOX | SEM_FAILCRITICALERRORS);
        *(volatile int *)nullptr = code;
    }
}

} // namespace

int main(int argc, char **argv)
{
    int threads = 1, exitCode = 0;
    const char *end = "return", *child = nullptr;
    bool sockets = true;
    for (int i = 1; i < argc; i++) {
        bool more = i + 1 < argc;
        if (!strcmp(argv[i], "--threads") && more)
            threads = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--exit") && more)
            exitCode = atoi(argv[++i]);
        else if (!strcmp(argv[i], "--touch") && more)
            CloseHandle(CreateFileA(argv[++i], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        else if (!strcmp(argv[i], "--end") && more)
            end = argv[++i];
        else if (!strcmp(argv[i], "--child") && more)
            child = argv[++i];
        else if (!strcmp(argv[i], "--no-sockets"))
            sockets = false;
        else {
            fprintf(stderr, "subject: unknown argument \"%s\"\n", argv[i]);
            return 1;
        }
    }
    if (!sockets) {
        printf("ws2_32.dll loaded: %s\n", GetModuleHandleW(L"ws2_32.dll") ? "yes" : "no");
        return exitCode;
    }
    WINSOCK ws;
    WSADATA data;
    if (!BindWinsock(&ws) || ws.WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        fprintf(stderr, "subject: no Winsock\n");
        return 1;
    }
    bool ok = (!child || RunChild(child)) && RunConversations(ws, threads < 1 ? 1 : threads);
    End(ws, end, exitCode);
    ws.WSACleanup();
    return ok ? exitCode : 1;
}
