// How much of its caller's stack each export takes, measured: the stack
// below the caller is painted with a pattern, the export is called on its
// heaviest path, and the painted bytes it overwrote are counted. A
// networking library's worker thread may have a small stack, or be deep in
// it already: a tracer and TraceWrite take at most 4 KiB, the exports that
// resolve a file name at most their path buffers and what the system's
// path functions take.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "log_reader.h"
#include "trace_dll.h"

namespace
{

const size_t PAINTED = 48 * 1024;
const unsigned char PAINT = 0xC7;
const size_t TRACER_LIMIT = 4096;
const size_t FILE_NAME_LIMIT = 8192;

// Fills the stack below the caller's frame with the pattern.
__attribute__((noinline)) void PaintStackBelow()
{
    unsigned char area[PAINTED];
    volatile unsigned char *paint = area;
    for (size_t i = 0; i < PAINTED; i++)
        paint[i] = PAINT;
}

// The lowest painted byte that is no longer paint, as a distance below top.
__attribute__((noinline)) size_t DepthTouched(const unsigned char *top)
{
    const unsigned char *bottom = top - PAINTED;
    const unsigned char *p = bottom;
    while (p < top && *p == PAINT)
        p++;
    return (size_t)(top - p);
}

// The bytes of stack that call takes below the frame that makes it.
__attribute__((noinline)) size_t StackUseOf(const std::function<void()> &call)
{
    volatile unsigned char here = 0;
    const unsigned char *top = (const unsigned char *)&here;
    PaintStackBelow();
    call();
    return DepthTouched(top);
}

struct Measurement {
    const std::function<void()> *before; // on the measuring thread, not measured
    const std::function<void()> *call;
    const std::function<void()> *after;
    size_t used;
};

DWORD WINAPI MeasureMain(LPVOID parameter)
{
    Measurement *m = (Measurement *)parameter;
    (*m->before)();
    m->used = StackUseOf(*m->call);
    (*m->after)();
    return 0;
}

// Measured on a thread of its own with plenty of committed stack, so that
// painting never runs into a guard page.
size_t MeasureOnThread(const std::function<void()> &before, const std::function<void()> &call,
                       const std::function<void()> &after)
{
    Measurement m = {&before, &call, &after, 0};
    HANDLE thread = CreateThread(nullptr, 256 * 1024, MeasureMain, &m, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return m.used;
}

// Another thread that keeps the library's large output buffer busy with
// one large dump to a file of its own, so that the calls measured meanwhile
// write through a buffer on their own stack.
struct BusyWriter {
    std::string path;
    std::string data = std::string(64 * 1024 * 1024, 'x');
    HANDLE writing = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = nullptr;
};

DWORD WINAPI BusyWriterMain(LPVOID parameter)
{
    BusyWriter *writer = (BusyWriter *)parameter;
    Dll().TraceStart(writer->path.c_str(), 0);
    SetEvent(writer->writing);
    Dll().TraceWrite(TRACE_KIND_DUMP, writer->data.data(), (DWORD)writer->data.size());
    Dll().TraceStop();
    return 0;
}

class StackUse : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(Dll().module, nullptr);
        dir = MakeScratchDirectory(::testing::UnitTest::GetInstance()->current_test_info()->name());
        path = dir + "\\trace.log";
    }

    std::string dir;
    std::string path;
};

const unsigned char kInet6Name[28] = {23, 0, 1, 187, 0, 0, 0, 0, 0x20, 0x01, 0x0d, 0xb8, 0, 0,
                                      0,  0, 0, 0,   0, 0, 0, 0, 0,    0,    0,    0,    0, 1};

int WINAPI WouldBlock()
{
    return 10035;
}

void WINAPI IgnoreCode(int) {}

TEST_F(StackUse, TracersAndTraceWriteTakeAtMostFourKilobytes)
{
    TRACE_ERROR_HANDLERS handlers = {WouldBlock, IgnoreCode};
    ASSERT_EQ(Dll().TraceSetErrorHandlers(&handlers), 1);
    BusyWriter busy;
    busy.path = dir + "\\busy.log";
    busy.thread = CreateThread(nullptr, 0, BusyWriterMain, &busy, 0, nullptr);
    WaitForSingleObject(busy.writing, INFINITE);
    Sleep(50); // into its write, which takes a good second

    std::string data(16 * 1024, 'd');
    std::string text(900, 't');
    text[100] = '\n'; // line feeds become CR LF on the way
    char host[64] = "host.example";
    char serv[16] = "https";
    TraceDll &d = Dll();
    struct Case {
        const char *what;
        std::function<void()> call;
    } cases[] = {
        {"send with a dump", [&] { d.TraceSend(16384, 5, data.data(), 16384, 0); }},
        {"recvfrom with a dump",
         [&] { d.TraceRecvFrom(4096, 5, data.data(), 4096, 0, nullptr, nullptr); }},
        {"bind with an IPv6 address", [&] { d.TraceBind(0, 5, kInet6Name, sizeof(kInet6Name)); }},
        {"failed connect", [&] { d.TraceConnect(-1, 5, kInet6Name, sizeof(kInet6Name)); }},
        {"getnameinfo", [&] { d.TraceGetNameInfo(0, kInet6Name, 28, host, 64, serv, 16, 0); }},
        {"getaddrinfo", [&] { d.TraceGetAddrInfo(0, host, serv, nullptr, nullptr); }},
        {"TraceWrite text", [&] { d.TraceWrite(0, text.c_str(), 0); }},
        {"TraceWrite dump", [&] { d.TraceWrite(TRACE_KIND_DUMP, data.data(), (DWORD)data.size()); }},
    };
    std::function<void()> start = [&] { ASSERT_EQ(d.TraceStart(path.c_str(), 0), 1); };
    std::function<void()> stop = [&] { EXPECT_EQ(d.TraceStop(), 1); };
    for (const Case &c : cases) {
        size_t used = MeasureOnThread(start, c.call, stop);
        std::printf("[stack] %-26s %5zu bytes\n", c.what, used);
        EXPECT_LE(used, TRACER_LIMIT) << c.what;
    }
    EXPECT_EQ(WaitForSingleObject(busy.thread, 0), (DWORD)WAIT_TIMEOUT)
        << "the large dump was over before the last call: it was not measured on its path";
    WaitForSingleObject(busy.thread, INFINITE);
    CloseHandle(busy.thread);
    CloseHandle(busy.writing);
    DeleteFileA(busy.path.c_str());
    TRACE_ERROR_HANDLERS none = {nullptr, nullptr};
    d.TraceSetErrorHandlers(&none);
}

TEST_F(StackUse, FileNameExportsTakeTheirPathsAndTheSystems)
{
    ASSERT_TRUE(SetEnvironmentVariableA("STACK_TESTS_DIR", dir.c_str()));
    TraceDll &d = Dll();
    std::string relative = "scratch\\FileNameExportsTakeTheirPathsAndTheSystems\\sub\\..\\rel.log";
    std::function<void()> nothing = [] {};
    std::function<void()> stop = [&] { EXPECT_EQ(d.TraceStop(), 1); };
    std::function<void()> start = [&] { ASSERT_EQ(d.TraceStart(path.c_str(), 0), 1); };
    struct Case {
        const char *what;
        const std::function<void()> *before;
        std::function<void()> call;
        const std::function<void()> *after;
    } cases[] = {
        {"TraceStart, expanded name", &nothing,
         [&] { EXPECT_EQ(d.TraceStart("%STACK_TESTS_DIR%\\expanded.log", 0), 1); }, &stop},
        {"TraceStart, relative name", &nothing, [&] { EXPECT_EQ(d.TraceStart(relative.c_str(), 0), 1); },
         &stop},
        {"TraceStart, directory", &nothing, [&] { EXPECT_EQ(d.TraceStart(dir.c_str(), 0), 1); }, &stop},
        {"TraceStart, documents", &nothing, [&] { EXPECT_EQ(d.TraceStart(nullptr, TRACE_SUSPEND), 1); },
         &stop},
        {"TraceSetFileName", &start,
         [&] { EXPECT_EQ(d.TraceSetFileName("%STACK_TESTS_DIR%\\set.log"), 1); }, &stop},
        {"TraceStop", &start, [&] { EXPECT_EQ(d.TraceStop(), 1); }, &nothing},
    };
    for (const Case &c : cases) {
        size_t used = MeasureOnThread(*c.before, c.call, *c.after);
        std::printf("[stack] %-26s %5zu bytes\n", c.what, used);
        EXPECT_LE(used, FILE_NAME_LIMIT) << c.what;
    }
    SetEnvironmentVariableA("STACK_TESTS_DIR", nullptr);
}

} // namespace
