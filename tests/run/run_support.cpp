/*
 * Supports comparisons between what a Windows test program prints about its socket calls and what
 * tracelog logged for the same run. RunProgram runs a program with stdout and stderr sent to files
 * of its own and reads them back. PrintedCalls turns the program's printed lines into Call records
 * grouped by thread. LoggedCalls turns a log's text lines and their dump lines into Call records
 * per trace key. Logged socket numbers are replaced by names s1, s2, and so on, given as socket,
 * accept or WSAAccept return them. Describe renders either kind as comparable one-line text.
 */
#include "run_support.h"

#include <windows.h>

#include <set>
#include <sstream>

#include "child_process.h"
#include "log_reader.h"

namespace
{

// The limit passed to FinishProgram for each run, in milliseconds.
const DWORD RUN_TIME_LIMIT_MS = 120000;

// The calls whose first argument is a socket, and those that give one.
const std::set<std::string> ON_A_SOCKET = {
    "accept",      "bind",        "closesocket", "connect",        "getpeername",
    "getsockname", "getsockopt",  "ioctlsocket", "listen",         "recv",
    "recvfrom",    "send",        "sendto",      "setsockopt",     "shutdown",
    "WSAAccept",   "WSAAsyncSelect", "WSAEnumNetworkEvents", "WSAEventSelect"};
// A successful call of these gives a new name to the number it returned.
const std::set<std::string> GIVE_A_SOCKET = {"socket", "accept", "WSAAccept"};

std::string Escaped(const std::string &bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        char escape[8];
        // Carriage return, newline and backslash get short escapes. Other bytes outside printable
        // ASCII become \xNN, so "A\r" plus byte 0xFF becomes A\r\xFF.
        if (c == '\r' || c == '\n' || c == '\\')
            text += c == '\r' ? "\\r" : c == '\n' ? "\\n" : "\\\\";
        else if (c < 0x20 || c > 0x7E)
            snprintf(escape, sizeof(escape), "\\x%02X", c), text += escape;
        else
            text += (char)c;
    }
    return text;
}

std::string Unescaped(const std::string &text)
{
    std::string bytes;
    for (size_t i = 0; i < text.size(); i++) {
        // A backslash as the last character is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes += text[i];
            continue;
        }
        char c = text[++i];
        // \x takes the next two hex digits as one byte. Any other escaped character stands for
        // itself unless it is r or n.
        if (c == 'x' && i + 2 < text.size()) {
            bytes += (char)std::stoi(text.substr(i + 1, 2), nullptr, 16);
            i += 2;
        } else {
            bytes += c == 'r' ? '\r' : c == 'n' ? '\n' : c;
        }
    }
    return bytes;
}

// "gethostname               = 0      error     0  last     0"
// "send                 s2   = 11     error     0  last     0  HELLO run\r\n"
bool ParsePrintedLine(const std::string &line, Call *call)
{
    std::istringstream words(line);
    std::string word, error, last;
    // A second word other than "=" is the socket column, which lines for calls without a socket
    // leave out.
    if (!(words >> call->name >> word))
        return false;
    if (word != "=") {
        call->socket = word;
        if (!(words >> word) || word != "=")
            return false;
    }
    if (!(words >> call->result >> error >> call->code >> last >> call->last) ||
        error != "error" || last != "last")
        return false;
    // A printed result of "-1" is what marks a failed call.
    call->failed = call->result == "-1";
    std::string rest;
    std::getline(words, rest);
    // After "last N", the printed bytes follow two separating characters and are in Escaped form.
    if (rest.size() > 2)
        call->bytes = Unescaped(rest.substr(2));
    return true;
}

struct TraceCalls {
    std::vector<Call> calls;
    // Real socket number to s1, s2 and so on.
    std::map<std::string, std::string> names; // real socket number to s1, s2...
};

std::string SocketName(TraceCalls *trace, const std::string &real)
{
    auto found = trace->names.find(real);
    // A number this trace never saw returned is shown as "s?".
    return found == trace->names.end() ? "s?" : found->second;
}

// "send(116, 0x43229a, 11, 0) returned 11"
bool ParseLoggedCall(const LogTextLine &line, TraceCalls *trace, Call *call)
{
    const std::string &text = line.message;
    size_t open = text.find('(');
    // rfind finds the last ") returned ", and the result is the text after its 11 characters.
    size_t returned = text.rfind(") returned ");
    if (open == std::string::npos || returned == std::string::npos)
        return false;
    call->name = text.substr(0, open);
    std::string result = text.substr(returned + 11);
    if (ON_A_SOCKET.count(call->name)) {
        // The first argument runs to the first comma or closing parenthesis after the opening one.
        std::string first = text.substr(open + 1, text.find_first_of(",)", open) - open - 1);
        call->socket = SocketName(trace, first);
    }
    // Any level other than INF counts as a failed call.
    call->failed = line.level != LOG_INF;
    call->code = line.code;
    if (GIVE_A_SOCKET.count(call->name) && !call->failed) {
        // The name is "s" followed by one more than the number of entries names holds.
        std::string name = "s" + std::to_string(trace->names.size() + 1);
        trace->names[result] = name;
        result = name;
    }
    call->result = result;
    return true;
}

std::map<unsigned long, TraceCalls> ReadTraces(const LogCheck &log)
{
    std::map<unsigned long, TraceCalls> traces;
    // The call the next dump lines belong to.
    Call *latest = nullptr; // the call the next dump lines belong to
    size_t dump = 0;
    for (const LogTextLine &line : log.textLines) {
        // Dump lines numbered before this text line follow the previous text line, so their bytes
        // go to its call, if it was one.
        for (; dump < log.dumpLines.size() && log.dumpLines[dump].number < line.number; dump++)
            if (latest)
                latest->bytes += log.dumpLines[dump].bytes;
        // Cleared before push_back, which may move the vector's elements. Dump lines after a text
        // line that is not a call are dropped.
        latest = nullptr;
        TraceCalls &trace = traces[line.key];
        Call call;
        if (ParseLoggedCall(line, &trace, &call)) {
            trace.calls.push_back(call);
            latest = &trace.calls.back();
        }
    }
    // Dump lines after the last text line go to the last call.
    for (; dump < log.dumpLines.size(); dump++)
        if (latest)
            latest->bytes += log.dumpLines[dump].bytes;
    return traces;
}

} // namespace

std::string Quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

Outcome RunProgram(const std::string &program, const std::string &arguments,
                   const std::string &scratch)
{
    // Each run's output in files of its own: a process the program started
    // (Wine's desktop, for a program with a window) may still hold the
    // last run's files open, and a run must never read another's output.
    static unsigned runs = 0;
    // The counter makes every run's file names distinct within one test process.
    std::string name = scratch + "\\run" + std::to_string(++runs);
    std::string outPath = name + "-stdout.txt", errPath = name + "-stderr.txt";
    Outcome outcome;
    outcome.exitCode =
        FinishProgram(StartProgramWithOutput(program, arguments, outPath, errPath),
                      RUN_TIME_LIMIT_MS);
    outcome.out = ReadFileBytes(outPath);
    outcome.err = ReadFileBytes(errPath);
    return outcome;
}

std::string Describe(const Call &call)
{
    // For example, send s2 = 11 HELLO run\r\n. A failed call adds its code in brackets after the
    // result.
    std::string text = call.name + " " + call.socket + " = " + call.result;
    if (call.failed)
        text += " [" + std::to_string(call.code) + "]";
    if (!call.bytes.empty())
        text += " " + Escaped(call.bytes);
    return text;
}

std::vector<std::string> Describe(const std::vector<Call> &calls)
{
    std::vector<std::string> texts;
    for (const Call &call : calls)
        texts.push_back(Describe(call));
    return texts;
}

std::vector<std::vector<Call>> PrintedCalls(const std::string &output)
{
    // The first group exists before any header, so calls printed before the first thread header go
    // there.
    std::vector<std::vector<Call>> threads(1);
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A line ending in ':' starts a new group. An empty current group is reused, so repeated
        // headers make no empty groups.
        if (!line.empty() && line.back() == ':') {
            if (!threads.back().empty())
                threads.emplace_back();
            continue;
        }
        Call call;
        // Lines that do not parse as a printed call are skipped.
        if (ParsePrintedLine(line, &call))
            threads.back().push_back(call);
    }
    return threads;
}

std::map<unsigned long, std::vector<Call>> LoggedCalls(const LogCheck &log)
{
    std::map<unsigned long, std::vector<Call>> calls;
    for (auto &trace : ReadTraces(log))
        calls[trace.first] = trace.second.calls;
    return calls;
}

std::string LoggedSocket(const LogCheck &log, unsigned long key, const std::string &name)
{
    // The log is read again for each lookup.
    std::map<unsigned long, TraceCalls> traces = ReadTraces(log);
    // Reverse lookup from a name such as s2 to the real socket number, or "" when the trace gave
    // no socket that name.
    for (const auto &entry : traces[key].names)
        if (entry.second == name)
            return entry.first;
    return "";
}
