#include "core_support.h"

#include <cctype>

namespace {

DWORD WINAPI RunBody(void *body)
{
    (*static_cast<const std::function<void()> *>(body))();
    return 0;
}

}  // namespace

void RunOnThread(const std::function<void()> &body)
{
    HANDLE thread = CreateThread(nullptr, 0, RunBody, const_cast<std::function<void()> *>(&body), 0,
                                 nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

bool FileExists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void TraceFixture::SetUp()
{
    ASSERT_NE(Dll().module, nullptr) << "Kestrelnode9.TraceLog.dll not loaded";
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char &c : name) {
        if (!std::isalnum((unsigned char)c))
            c = '_';
    }
    dir = MakeScratchDirectory(name);
    path = dir + "\\trace.log";
}

void TraceFixture::TearDown()
{
    EXPECT_EQ(Dll().TraceActiveCount(), 0) << "a trace outlived the test";
    // Clean up after a failed test so that the next one starts from nothing.
    while (Dll().TraceStop()) {
    }
}
