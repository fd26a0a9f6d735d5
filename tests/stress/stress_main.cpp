// The stress program runs its tests under GoogleTest, or, started with
// "--child", one writer process of a load test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "stress_support.h"

int RunLoadChild(int argc, char **argv);
int RunSlowHolderChild(int argc, char **argv);

int StressCount(int count)
{
    const char *text = std::getenv("TRACELOG_STRESS_SCALE");
    double scale = text ? std::atof(text) : 1.0;
    if (!(scale > 0))
        scale = 1.0;
    double scaled = count * scale;
    if (scaled < 1)
        return 1;
    if (scaled > 1e8)
        return 100000000;
    return (int)scaled;
}

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--child") == 0)
        return RunLoadChild(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--slow-child") == 0)
        return RunSlowHolderChild(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
