// Reading several bytes at a time gives what reading one at a time gives:
// line breaks found at every place in and around a block of sixteen,
// short texts compared with a difference at every place, and runs of
// digits of every length.
#include <gtest/gtest.h>

#include <string>

#include "byte_scan.h"

namespace tracelog {
namespace {

TEST(ByteScan, LineBreaksAtEveryPlace)
{
    for (size_t size = 0; size <= 40; size++) {
        for (size_t at = 0; at <= size; at++) {
            for (char byte : {'\r', '\n'}) {
                std::string bytes(size, 'x');
                if (at < size)
                    bytes[at] = byte;
                // An exact copy, so that a read past the end is seen.
                std::unique_ptr<char[]> copy(new char[size + 1]);
                memcpy(copy.get(), bytes.data(), size);
                const char *found = FindLineBreak(copy.get(), copy.get() + size);
                EXPECT_EQ((size_t)(found - copy.get()), at) << size << " " << at;
            }
        }
    }
}

TEST(ByteScan, SameBytesWithADifferenceAnywhere)
{
    for (size_t size = 0; size <= 40; size++) {
        std::string a(size, 'q'), b = a;
        EXPECT_TRUE(SameBytes(a.data(), b.data(), size)) << size;
        for (size_t at = 0; at < size; at++) {
            std::string c = a;
            c[at] = 'r';
            EXPECT_FALSE(SameBytes(a.data(), c.data(), size)) << size << " " << at;
            EXPECT_TRUE(SameBytes(a.data(), c.data(), at)) << size << " " << at;
        }
    }
}

#if TRACELOG_WORD_SCAN
TEST(ByteScan, DigitRunsInAWord)
{
    // Every run of 0 to 8 digits or hex digits, ended by each kind of byte.
    for (unsigned count = 0; count <= 8; count++) {
        for (char end : {' ', '/', ':', '@', 'G', 'g', '`', '\0', '\x80', '\xFF'}) {
            std::string word = std::string("1A2b3C4d5E6f7A8b").substr(0, count);
            word.resize(8, end);
            uint64_t bytes = LoadWord(word.data());
            std::string decimal = std::string("98765432").substr(0, count);
            decimal.resize(8, end);
            uint64_t digits = LoadWord(decimal.data());
            EXPECT_EQ(LeadingBytes(NonDigitBytes(digits)), count) << count << " " << (int)end;
            std::string upper = std::string("1A2B3C4D").substr(0, count);
            upper.resize(8, end);
            EXPECT_EQ(LeadingBytes(NonHexBytes(LoadWord(upper.data()), true)), count)
                << count << " " << (int)end;
            if (count > 0) {
                EXPECT_EQ(DecimalWordValue(digits, count), std::stoul(decimal.substr(0, count)));
                EXPECT_EQ(HexWordValue(bytes, count), std::stoul(word.substr(0, count), nullptr, 16));
            }
        }
    }
}
#endif

}  // namespace
}  // namespace tracelog
