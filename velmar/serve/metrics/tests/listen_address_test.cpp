// The --metrics value: what is read as a host and a port, and every other value refused
// with words that name the option.
#include <gtest/gtest.h>

#include "metrics_exporter.h"
#include "listen_address.h"

namespace velmar::serve {
namespace {

// Each good value gives its host and port. Brackets around an IPv6 host are dropped, and a zone
// after % stays in the host. Leading zeros in the port are read as decimal, so "00080" is 80. Port
// 0 is accepted, and a name may hold dashes, dots and underscores.
TEST(ListenAddress, GoodValuesGiveTheirHostAndPort) {
    struct Case {
        const char* text;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"127.0.0.1:9602", "127.0.0.1", 9602}, {"[::1]:9602", "::1", 9602},     {"localhost:0", "localhost", 0},
        {"0.0.0.0:65535", "0.0.0.0", 65535},   {"[::]:00080", "::", 80},       {"[fe80::1%lo]:1", "fe80::1%lo", 1},
        {"metrics-host.example_1:7", "metrics-host.example_1", 7},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<ListenAddress> address = readListenAddress(c.text, "--metrics", error);
        ASSERT_TRUE(address) << c.text << ": " << error;
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        // checkMetricsOptions takes the list of --metrics values and gives no message when it
        // accepts them all.
        EXPECT_EQ(checkMetricsOptions({c.text}), std::nullopt);
    }
    // This is the reverse direction: a host with colons gets its brackets back, and a dotted host
    // is written bare.
    EXPECT_EQ(listenAddressText("::1", 80), "[::1]:80");
    EXPECT_EQ(listenAddressText("127.0.0.1", 80), "127.0.0.1:80");
}

// Each refused value lacks a part (host, port, colon or bracket). Or its port is out of 0 to 65535
// or not plain decimal digits, or it carries spaces, a scheme or a path, or it is an IPv6 host
// without brackets.
TEST(ListenAddress, BadValuesAreUsageErrorsThatNameTheOption) {
    const char* cases[] = {"",
                           "9602",
                           ":9602",
                           "127.0.0.1",
                           "127.0.0.1:",
                           "127.0.0.1:65536",
                           "127.0.0.1:99999999999999999999",
                           "127.0.0.1:-1",
                           "127.0.0.1:+1",
                           "127.0.0.1:96x",
                           "127.0.0.1:9602 ",
                           " 127.0.0.1:9602",
                           "127.0.0.1:0x10",
                           "::1:9602",
                           "[::1]9602",
                           "[::1]:",
                           "[]:1",
                           "[::1:9602",
                           "[::1]:9602]",
                           "host name:1",
                           "http://127.0.0.1:9602",
                           "127.0.0.1:9602/metrics"};
    for (const char* text : cases) {
        const std::optional<std::string> error = checkMetricsOptions({text});
        ASSERT_TRUE(error) << '"' << text << '"';
        // The message starts with the option, a colon and the value in double quotes, then a space
        // before the reason.
        EXPECT_TRUE(error->starts_with("--metrics: \"" + std::string(text) + "\" ")) << *error;
    }
    // No option, no exporter: nothing to refuse.
    EXPECT_EQ(checkMetricsOptions({}), std::nullopt);
}

}  // namespace
}  // namespace velmar::serve
