// trace_demo: a host program that does what a networking library does with
// Kestrelnode9.TraceLog.dll. It loads the DLL at run time, binds its exports
// by ordinal, installs the Winsock error getter and setter, starts a trace
// and holds a real conversation with itself over the loopback interface
// (conversation.cpp): every Winsock call it makes goes through traced
// Winsock (traced_winsock.cpp), which reports it to the matching tracer with
// the call's real result and arguments. At the end it stops the trace and
// prints the log file's name and the lines this run added to it.
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "conversation.h"
#include "traced_winsock.h"

namespace {

TRACE_FUNCTIONS g_trace;

// The DLL beside this program, whatever the current directory, with every
// export bound.
bool LoadTraceLibrary()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, sizeof(path));
    if (length == 0 || length >= sizeof(path))
        return false;
    char *slash = strrchr(path, '\\');
    const char dllName[] = "Kestrelnode9.TraceLog.dll";
    size_t folderLength = slash ? (size_t)(slash + 1 - path) : 0;
    if (folderLength + sizeof(dllName) > sizeof(path))
        return false;
    memcpy(path + folderLength, dllName, sizeof(dllName));

    HMODULE module = LoadLibraryA(path);
    return module && BindTraceFunctions(module, &g_trace) == 0;
}

struct Options {
    const char *logName;  // null: the library's default file
    DWORD flags;
    bool processMode;
    int threads;
    int rounds;
};

void PrintUsage(FILE *out)
{
    fprintf(out,
            "Usage: trace_demo [--log FILE] [--flags HEX] [--process] [--threads N] [--rounds N]\n"
            "\n"
            "Holds a traced Winsock conversation with itself over the loopback interface\n"
            "and prints the trace it wrote.\n"
            "\n"
            "  --log FILE     log file (default: Kestrelnode9.log in the documents folder)\n"
            "  --flags HEX    trace flags, e.g. 4 (hex dumps, the default), 1 (errors only),\n"
            "                 6 (warnings, errors and dumps), 8 (start a fresh file)\n"
            "  --process      one trace for the whole process instead of one per thread\n"
            "  --threads N    run the conversation on N worker threads (1 to 64; default 1:\n"
            "                 the main thread)\n"
            "  --rounds N     rounds of the conversation per thread (1 to 1000; default 1)\n"
            "  --help         this text\n");
}

bool ReadCount(const char *text, int low, int high, int *value)
{
    char *end = NULL;
    long number = strtol(text, &end, 10);
    if (!*text || *end || number < low || number > high)
        return false;
    *value = (int)number;
    return true;
}

// 0: run, 1: --help was given, -1: bad options.
int ParseOptions(int argc, char **argv, Options *options)
{
    memset(options, 0, sizeof(*options));
    options->threads = 1;
    options->rounds = 1;
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : NULL;
        if (option == "--help" || option == "-h" || option == "/?")
            return 1;
        if (option == "--process") {
            options->processMode = true;
            continue;
        }
        if (!value) {
            fprintf(stderr, "trace_demo: unknown option or missing value: %s\n", argv[i]);
            return -1;
        }
        bool good = true;
        if (option == "--log") {
            options->logName = value;
        } else if (option == "--flags") {
            char *end = NULL;
            options->flags = strtoul(value, &end, 16);
            good = *value && !*end;
        } else if (option == "--threads") {
            good = ReadCount(value, 1, 64, &options->threads);
        } else if (option == "--rounds") {
            good = ReadCount(value, 1, 1000, &options->rounds);
        } else {
            good = false;
        }
        if (!good) {
            fprintf(stderr, "trace_demo: bad option: %s %s\n", argv[i], value);
            return -1;
        }
        i++;
    }
    return 0;
}

struct Worker {
    HANDLE thread;
    const Options *options;
    const char *logPath;  // the file of the main thread's trace
    bool ok;
};

DWORD WINAPI RunWorker(void *parameter)
{
    Worker *worker = (Worker *)parameter;
    const Options &options = *worker->options;
    // In thread mode every thread has its own trace, here into the same file;
    // in process mode the main thread's trace covers this thread already.
    bool ownTrace = !options.processMode;
    if (ownTrace && !g_trace.TraceStart(worker->logPath, options.flags & ~TRACE_OVERWRITE)) {
        g_trace.TraceStop();
        fprintf(stderr, "trace_demo: TraceStart failed on a worker thread\n");
        return 0;
    }
    worker->ok = RunRounds(options.rounds);
    if (ownTrace)
        g_trace.TraceStop();
    return 0;
}

bool RunWorkers(const Options &options, const char *logPath)
{
    Worker workers[64];
    int started = 0;
    for (int i = 0; i < options.threads; i++) {
        workers[i].options = &options;
        workers[i].logPath = logPath;
        workers[i].ok = false;
        workers[i].thread = CreateThread(NULL, 0, RunWorker, &workers[i], 0, NULL);
        if (!workers[i].thread)
            break;
        started++;
    }
    bool ok = started == options.threads;
    for (int i = 0; i < started; i++) {
        WaitForSingleObject(workers[i].thread, INFINITE);
        CloseHandle(workers[i].thread);
        ok = ok && workers[i].ok;
    }
    return ok;
}

// Where the log goes and how long it is already, found without writing a
// line: a trace with TRACE_SUSPEND writes nothing, not even its start and
// stop lines.
bool FindLogFile(const Options &options, char *path, int size, DWORD *sizeBefore)
{
    int started = g_trace.TraceStart(options.logName, TRACE_SUSPEND);
    int length = started ? g_trace.TraceGetFileName(path, size) : 0;
    g_trace.TraceStop();
    if (length <= 0)
        return false;
    *sizeBefore = 0;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!(options.flags & TRACE_OVERWRITE) &&
        GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        *sizeBefore = data.nFileSizeLow;
    return true;
}

// The log lines from offset on, with the file's CR LF line ends given to
// the console as plain line ends.
void PrintLog(const char *path, DWORD offset)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        printf("(the log file can't be read)\n");
        return;
    }
    if (GetFileSize(file, NULL) < offset)
        offset = 0;
    SetFilePointer(file, (LONG)offset, NULL, FILE_BEGIN);
    char chunk[4096];
    DWORD got = 0;
    bool carriageReturn = false;
    while (ReadFile(file, chunk, sizeof(chunk), &got, NULL) && got > 0) {
        for (DWORD i = 0; i < got; i++) {
            if (carriageReturn && chunk[i] != '\n')
                putchar('\r');
            carriageReturn = chunk[i] == '\r';
            if (!carriageReturn)
                putchar(chunk[i]);
        }
    }
    CloseHandle(file);
}

bool RunTrace(const Options &options, char *logPath, int size)
{
    DWORD flags = options.flags | (options.processMode ? TRACE_PROCESS : 0);
    if (!g_trace.TraceStart(options.logName, flags)) {
        g_trace.TraceStop();  // a refused start still leaves a trace to stop
        fprintf(stderr, "trace_demo: TraceStart failed\n");
        return false;
    }
    g_trace.TraceGetFileName(logPath, size);
    bool ok = options.threads == 1 && !options.processMode ? RunRounds(options.rounds)
                                                           : RunWorkers(options, logPath);
    g_trace.TraceStop();
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    Options options;
    int parsed = ParseOptions(argc, argv, &options);
    if (parsed != 0) {
        PrintUsage(parsed > 0 ? stdout : stderr);
        return parsed > 0 ? 0 : 2;
    }
    if (!LoadTraceLibrary()) {
        fprintf(stderr, "trace_demo: Kestrelnode9.TraceLog.dll is missing or incomplete\n");
        return 1;
    }
    WSADATA winsock;
    if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0 || !PrepareConversations()) {
        fprintf(stderr, "trace_demo: Winsock or the window class is not available\n");
        return 1;
    }
    UseTraceFunctions(&g_trace);
    TRACE_ERROR_HANDLERS handlers = {WSAGetLastError, WSASetLastError};
    g_trace.TraceSetErrorHandlers(&handlers);

    char logPath[MAX_PATH];
    DWORD sizeBefore = 0;
    if (!FindLogFile(options, logPath, sizeof(logPath), &sizeBefore)) {
        fprintf(stderr, "trace_demo: the log file name was refused: %s\n",
                options.logName ? options.logName : "(default)");
        return 1;
    }
    printf("trace_demo: %d thread%s, %d round%s, %s trace, flags 0x%lX\n", options.threads,
           options.threads == 1 ? "" : "s", options.rounds, options.rounds == 1 ? "" : "s",
           options.processMode ? "process" : "thread", (unsigned long)options.flags);
    bool ok = RunTrace(options, logPath, sizeof(logPath));

    printf("Log file: %s\n", logPath);
    printf("--- lines written by this run ---\n");
    PrintLog(logPath, sizeBefore);
    printf("--- end of log ---\n");
    WSACleanup();
    if (!ok)
        fprintf(stderr, "trace_demo: the session did not go as planned\n");
    return ok ? 0 : 1;
}