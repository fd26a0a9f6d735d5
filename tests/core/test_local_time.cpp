// The started line's time is the C runtime's local time, set up when the
// library is loaded: a host that sets TZ to a zone other than the system's
// sees that zone's time.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core_support.h"

namespace {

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

class LocalTime : public TraceFixture {
protected:
    void TearDown() override
    {
        _putenv("TZ=");
        Dll().Unload();
        Dll().Load();
        TraceFixture::TearDown();
    }
};

TEST_F(LocalTime, StartedLineFollowsTheHostsTimeZone)
{
    int hours = OtherZoneHours();
    std::string tz = "TZ=XYZ-" + std::to_string(hours);
    ASSERT_EQ(_putenv(tz.c_str()), 0);
    // The runtime reads TZ when the library is loaded.
    Dll().Unload();
    ASSERT_TRUE(Dll().Load());
    std::string before = ClockAt(hours);
    ASSERT_EQ(Dll().Start(path.c_str(), 0), 1);
    std::string after = ClockAt(hours);
    EXPECT_EQ(Dll().Stop(), 1);

    std::vector<std::string> lines = ReadLogLines(path);
    ASSERT_EQ(lines.size(), 2u);
    size_t at = lines[0].find(" trace on ");
    ASSERT_NE(at, std::string::npos) << lines[0];
    // "MM-DD-YYYY HH:MM:SS": the clock is 11 characters in.
    std::string clock = lines[0].substr(at + 10 + 11, 5);
    EXPECT_TRUE(clock == before || clock == after)
        << lines[0] << "\nexpected " << before << " (UTC+" << hours << ")";
}

} // namespace
