// `tracelog run [options] [--] PROGRAM [ARGUMENTS...]`: what the user asked
// for, read from the command line after "run".
#ifndef TRACELOG_RUN_RUN_OPTIONS_H
#define TRACELOG_RUN_RUN_OPTIONS_H

#include <stdio.h>
#include <windows.h>

#include <string>

struct RUN_OPTIONS {
    std::string logName;      // for TraceStart, in the ANSI code page ("" for its default)
    DWORD traceFlags = 0;     // TRACE_PROCESS added unless threadTraces
    DWORD options = 0;        // HOOK_THREAD_TRACES, HOOK_FOLLOW_CHILDREN
    bool help = false;
    // --attach PROCESS:THREAD, the hook's own request to the launcher of the
    // other architecture: a suspended program to put the hook into (no
    // PROGRAM then).
    DWORD attachProcess = 0;
    DWORD attachThread = 0;
    std::wstring program;     // the PROGRAM word, unquoted
    std::wstring commandLine; // PROGRAM and its arguments exactly as typed
};

// Reads the options and the program; false with *error when they make no
// sense (the caller prints the usage after it).
bool ParseRunOptions(const wchar_t *afterRun, RUN_OPTIONS *options, std::string *error);

void PrintRunUsage(FILE *out);

// ParseRunOptions for a command's main: when the run is not to go on
// (options that make no sense, or --help) says why or prints the usage,
// and returns false with the exit status in *status (2, or 0 for --help).
// afterRun may be null: then no program was given.
bool ReadRunOptions(const wchar_t *afterRun, RUN_OPTIONS *options, int *status);

// "tracelog run: " and the message, on standard error; returns the exit
// status of a run that could not start (2).
int RunFailure(const std::string &message);

// Text of a wide string in the console's code page, for messages.
std::string MessageText(const std::wstring &text);

#endif
