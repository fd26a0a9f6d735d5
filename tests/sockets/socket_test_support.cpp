/*
 * Runs the socket tracer fixture's life cycle. SetUp requires that no trace is live, gives each
 * test a scratch log named after its suite and test, and installs the fake layer's handlers.
 * started records whether StartTrace ran, so TearDown stops only a trace the test left running
 * before it removes the handlers.
 */
#include "socket_test_support.h"

void SocketTraceTest::SetUp()
{
    ASSERT_NE(Dll().module, nullptr);
    ASSERT_EQ(Dll().TraceActiveCount(), 0) << "a previous test left a trace behind";
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // Names of parameterized gtest tests contain '/', which would add a directory level to the
    // path.
    for (char &c : name) {
        if (c == '/')
            c = '_';
    }
    path = MakeScratchDirectory(name) + "\\calls.log";
    ThisThreadLayer() = FakeSocketLayer();
    InstallHandlers();
}

void SocketTraceTest::TearDown()
{
    WatchLog("");
    if (started)
        StopTrace();
    RemoveHandlers();
    EXPECT_EQ(Dll().TraceActiveCount(), 0);
}

void SocketTraceTest::StartTrace(DWORD flags)
{
    ASSERT_EQ(Dll().TraceStart(path.c_str(), flags), 1);
    started = true;
}

void SocketTraceTest::StopTrace()
{
    EXPECT_EQ(Dll().TraceStop(), 1);
    started = false;
}

std::vector<std::string> SocketTraceTest::LinesSince(size_t from) const
{
    std::vector<std::string> lines = ReadLogLines(path);
    if (from >= lines.size())
        return {};
    return std::vector<std::string>(lines.begin() + from, lines.end());
}
