// How much of its caller's stack each export takes, measured: the stack
// below the caller is painted with a pattern, the export is called on its
// heaviest path, and the painted bytes it overwrote are counted. A
// networking library's worker thread may have a small stack, or be deep in
// it already: a tracer and TraceWrite take at most 4 KiB, the exports that
// resolve a file name at most their path buffers and what the system's
// path functions take.
//
// The exports measured are the library's own code linked into this program
// (the same objects as the DLL's), so that the heaviest path can be had at
// will: with every large output buffer lent out, a record is written
// through a buffer on the caller's stack.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include <shlobj.h>

#include "call_tracers.h"
#include "library_info.h"
#include "log_output.h"
#include "log_queue.h"
#include "log_reader.h"
#include "trace_state.h"

namespace
{

const size_t PAINTED = 48 * 1024;
const unsigned char PAINT = 0xC7;
const size_t TRACER_LIMIT = 4096;
// The path buffers and what the system's path functions take. A start
// that asks the shell for the documents folder may take as much again as
// the shell takes when asked itself.
const size_t FILE_NAME_LIMIT = sizeof(void *) == 8 ? 6144 : 5120;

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

// The library's code in this program, started as the DLL's entry point
// starts it.
class LinkedLibrary : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        AttachLibraryInfo(GetModuleHandleA(nullptr));
        AttachTraceState();
        AttachLogQueues();
        AttachCallTracers();
    }
};

const ::testing::Environment *const g_library =
    ::testing::AddGlobalTestEnvironment(new LinkedLibrary);

// Holds every large output buffer of the library while it lives.
class LargeBuffersLent
{
  public:
    LargeBuffersLent()
    {
        while (count_ < MAX && BeginLargeLogOutput(&outputs_[count_], nullptr))
            count_++;
    }
    ~LargeBuffersLent()
    {
        for (int i = 0; i < count_; i++)
            EndLogOutput(&outputs_[i]);
    }
    int Count() const { return count_; }

  private:
    static const int MAX = 64;
    LOG_OUTPUT outputs_[MAX];
    int count_ = 0;
};

class StackUse : public ::testing::Test
{
  protected:
    void SetUp() override
    {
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
    ASSERT_EQ(TraceSetErrorHandlers(&handlers), 1);
    LargeBuffersLent lent;
    ASSERT_GT(lent.Count(), 0);
    ASSERT_LT(lent.Count(), 64);

    std::string data(16 * 1024, 'd');
    std::string text(900, 't');
    text[100] = '\n'; // line feeds become CR LF on the way
    char host[64] = "host.example";
    char serv[16] = "https";
    struct Case {
        const char *what;
        std::function<void()> call;
    } cases[] = {
        {"send with a dump", [&] { TraceSend(16384, 5, data.data(), 16384, 0); }},
        {"recvfrom with a dump",
         [&] { TraceRecvFrom(4096, 5, data.data(), 4096, 0, nullptr, nullptr); }},
        {"bind with an IPv6 address", [&] { TraceBind(0, 5, kInet6Name, sizeof(kInet6Name)); }},
        {"failed connect", [&] { TraceConnect(-1, 5, kInet6Name, sizeof(kInet6Name)); }},
        {"getnameinfo", [&] { TraceGetNameInfo(0, kInet6Name, 28, host, 64, serv, 16, 0); }},
        {"getaddrinfo", [&] { TraceGetAddrInfo(0, host, serv, nullptr, nullptr); }},
        {"TraceWrite text", [&] { TraceWrite(0, text.c_str(), 0); }},
        {"TraceWrite dump", [&] { TraceWrite(TRACE_KIND_DUMP, data.data(), (DWORD)data.size()); }},
    };
    std::function<void()> start = [&] { ASSERT_EQ(TraceStart(path.c_str(), 0), 1); };
    std::function<void()> stop = [&] { EXPECT_EQ(TraceStop(), 1); };
    for (const Case &c : cases) {
        size_t used = MeasureOnThread(start, c.call, stop);
        std::printf("[stack] %-26s %5zu bytes\n", c.what, used);
        EXPECT_LE(used, TRACER_LIMIT) << c.what;
    }
    // Every record went out through the small buffer: per case a started and
    // a stopped line, a line per call but the dump written alone (the text's
    // line feed makes two), and the dump lines of 16 KiB, 4 KiB and 16 KiB.
    std::vector<std::string> lines = ReadLogLines(path);
    EXPECT_EQ(lines.size(), 8u * 2 + (7 + 1) + (1024 + 256 + 1024));
    TRACE_ERROR_HANDLERS none = {nullptr, nullptr};
    TraceSetErrorHandlers(&none);
}

TEST_F(StackUse, FileNameExportsTakeTheirPathsAndTheSystems)
{
    ASSERT_TRUE(SetEnvironmentVariableA("STACK_TESTS_DIR", dir.c_str()));
    std::string relative = "scratch\\FileNameExportsTakeTheirPathsAndTheSystems\\sub\\..\\rel.log";
    std::function<void()> nothing = [] {};
    std::function<void()> stop = [&] { EXPECT_EQ(TraceStop(), 1); };
    std::function<void()> start = [&] { ASSERT_EQ(TraceStart(path.c_str(), 0), 1); };
    struct Case {
        const char *what;
        const std::function<void()> *before;
        std::function<void()> call;
        const std::function<void()> *after;
    } cases[] = {
        {"TraceStart, expanded name", &nothing,
         [&] { EXPECT_EQ(TraceStart("%STACK_TESTS_DIR%\\expanded.log", 0), 1); }, &stop},
        {"TraceStart, relative name", &nothing,
         [&] { EXPECT_EQ(TraceStart(relative.c_str(), 0), 1); }, &stop},
        {"TraceStart, directory", &nothing, [&] { EXPECT_EQ(TraceStart(dir.c_str(), 0), 1); },
         &stop},
        {"TraceStart, documents", &nothing,
         [&] { EXPECT_EQ(TraceStart(nullptr, TRACE_SUSPEND), 1); }, &stop},
        {"TraceSetFileName", &start,
         [&] { EXPECT_EQ(TraceSetFileName("%STACK_TESTS_DIR%\\set.log"), 1); }, &stop},
        {"TraceStop", &start, [&] { EXPECT_EQ(TraceStop(), 1); }, &nothing},
    };
    // Asked first here, so that the shell's first answer, its deepest, is
    // the one measured.
    size_t shell = MeasureOnThread(nothing, [] {
        char folder[MAX_PATH + 1];
        SHGetFolderPathA(NULL, CSIDL_PERSONAL, NULL, SHGFP_TYPE_CURRENT, folder);
    }, nothing);
    std::printf("[stack] %-26s %5zu bytes\n", "the shell's documents folder", shell);
    for (const Case &c : cases) {
        size_t used = MeasureOnThread(*c.before, c.call, *c.after);
        std::printf("[stack] %-26s %5zu bytes\n", c.what, used);
        bool asksTheShell = c.what == std::string("TraceStart, documents");
        EXPECT_LE(used, FILE_NAME_LIMIT + (asksTheShell ? shell : 0)) << c.what;
    }
    SetEnvironmentVariableA("STACK_TESTS_DIR", nullptr);
}

} // namespace
