// Address texts of bind and connect read back into endpoints: every form
// the writer prints, and what it never prints.
#include <gtest/gtest.h>

#include <string>

#include "endpoint.h"

namespace tracelog {
namespace {

// One row of the table: the address text as bind or connect prints it, whether ParseEndpoint must
// accept it, and, for accepted texts only, what EndpointText gives back.
struct EndpointCase {
    const char *text;
    bool ok;
    const char *shown;  // EndpointText of the result
};

const EndpointCase CASES[] = {
    {"[127.0.0.1]:80", true, "127.0.0.1:80"},
    {"[192.168.100.200]:0", true, "192.168.100.200:0"},
    {"[::1]:443", true, "[0:0:0:0:0:0:0:1]:443"},
    {"[::]:1", true, "[0:0:0:0:0:0:0:0]:1"},
    {"[2001:db8::1]:8080", true, "[2001:db8:0:0:0:0:0:1]:8080"},
    {"[fe80::]:5", true, "[fe80:0:0:0:0:0:0:0]:5"},
    {"[1:0:0:2::3]:7", true, "[1:0:0:2:0:0:0:3]:7"},
    {"[::ffff:1.2.3.4]:9", true, "[0:0:0:0:0:ffff:102:304]:9"},
    {"[2001:db8:0:1:1:1:1:1]:65535", true, "[2001:db8:0:1:1:1:1:1]:65535"},
    {"[NULL]", false, ""},
    {"", false, ""},
    {"[127.0.0.1]:65536", false, ""},
    {"[127.0.0.256]:1", false, ""},
    {"[127.0.0]:1", false, ""},
    {"127.0.0.1:80", false, ""},
    {"[1::2::3]:1", false, ""},
    {"[1:2:3:4:5:6:7:8:9]:1", false, ""},
    {"[12345::]:1", false, ""},
    {"[::1]:", false, ""},
};

TEST(Endpoint, Table)
{
    for (const EndpointCase &c : CASES) {
        Endpoint endpoint;
        EXPECT_EQ(ParseEndpoint(c.text, &endpoint), c.ok) << c.text;
        // Rejected rows carry an empty shown text, so the printed form is compared only where the
        // parse must succeed.
        if (c.ok) {
            EXPECT_EQ(EndpointText(endpoint), c.shown) << c.text;
        }
    }
}

TEST(Endpoint, Loopback)
{
    Endpoint endpoint;
    ASSERT_TRUE(ParseEndpoint("[127.5.0.1]:1", &endpoint));
    EXPECT_TRUE(IsLoopback(endpoint));
    ASSERT_TRUE(ParseEndpoint("[::1]:1", &endpoint));
    EXPECT_TRUE(IsLoopback(endpoint));
    ASSERT_TRUE(ParseEndpoint("[10.0.0.1]:1", &endpoint));
    EXPECT_FALSE(IsLoopback(endpoint));
}

}  // namespace
}  // namespace tracelog
