// The started line's time is the C runtime's local time, set up when the
// library is loaded: a host that sets TZ to a zone other than the system's
// sees that zone's time. Checked in a child process that starts with TZ
// set, since the runtime reads TZ once, when the library is loaded.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core_support.h"

namespace {

const char CHILD_LOG[] = "CORE_TESTS_LOCAL_TIME_LOG";

// "HH:MM" of the UTC time now, moved by offsetHours.
std::string ClockAt(int offsetHours)
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    int hour = (now.wHour + offsetHours + 24) % 24;
    char text[8];
    std::snprintf(text, sizeof(text), "%02d:%02d", hour, now.wMinute);
    return text;
}

// A whole-hour zone east of UTC that the system is not in.
int OtherZoneHours()
{
    TIME_ZONE_INFORMATION zone;
    GetTimeZoneInformation(&zone);
    return zone.Bias == -5 * 60 ? 7 : 5;
}

// Runs this program again for the one test below, with TZ set.
bool RunChildWithZone(const std::string &log, int hours)
{
    char self[MAX_PATH] = {0};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string commandLine =
        "\"" + std::string(self) + "\" --gtest_filter=LocalTime.ChildWritesItsStartedLine";
    SetEnvironmentVariableA("TZ", ("XYZ-" + std::to_string(hours)).c_str());
    SetEnvironmentVariableA(CHILD_LOG, log.c_str());
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child = {};
    bool started = CreateProcessA(self, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                  nullptr, &startup, &child);
    SetEnvironmentVariableA("TZ", nullptr);
    SetEnvironmentVariableA(CHILD_LOG, nullptr);
    if (!started)
        return false;
    DWORD exitCode = 1;
    WaitForSingleObject(child.hProcess, 60000);
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return exitCode == 0;
}

using LocalTime = TraceFixture;

TEST_F(LocalTime, StartedLineFollowsTheHostsTimeZone)
{
    int hours = OtherZoneHours();
    std::string before = ClockAt(hours);
    ASSERT_TRUE(RunChildWithZone(path, hours));
    std::string after = ClockAt(hours);

    std::vector<std::string> lines = ReadLogLines(path);
    ASSERT_EQ(lines.size(), 2u);
    size_t at = lines[0].find(" trace on ");
    ASSERT_NE(at, std::string::npos) << lines[0];
    // "MM-DD-YYYY HH:MM:SS": the clock is 11 characters in.
    std::string clock = lines[0].substr(at + 10 + 11, 5);
    EXPECT_TRUE(clock == before || clock == after)
        << lines[0] << "\nexpected " << before << " (UTC+" << hours << ")";
}

// The child's part; skipped when the program runs on its own.
TEST_F(LocalTime, ChildWritesItsStartedLine)
{
    const char *log = std::getenv(CHILD_LOG);
    if (!log)
        GTEST_SKIP() << "runs as the child of StartedLineFollowsTheHostsTimeZone";
    ASSERT_EQ(Dll().TraceStart(log, 0), 1);
    EXPECT_EQ(Dll().TraceStop(), 1);
}

} // namespace
