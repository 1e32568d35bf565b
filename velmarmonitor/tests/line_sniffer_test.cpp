// A line that cannot be sniffed: the reason names the device once, whatever the fault.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "line_sniffer.h"

namespace velmar::monitor {
namespace {

TEST(LineSnifferTest, AReasonNamesTheDeviceOnce) {
    const struct {
        const char* name;
        const char* device;
        int32_t baud;
        std::optional<int32_t> format;
        const char* reason;
    } cases[] = {
        {"no such device", "/dev/velmar-no-such-device", 19200, {}, "/dev/velmar-no-such-device: no such device"},
        {"not a terminal", "/dev/null", 19200, {}, "/dev/null: not a terminal (a serial device such as /dev/ttyUSB0 is needed)"},
        {"a baud rate the line has not", "/dev/null", 1234, {}, "/dev/null: unsupported baud rate 1234"},
        {"no such format", "/dev/null", 19200, 7, "/dev/null: 7 is not a message format (1, 10 or 11)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineSniffer sniffer;
        std::string error;
        EXPECT_FALSE(sniffer.open(c.device, c.baud, c.format, std::nullopt, error));
        // On /dev/null a bad baud rate or format is reported instead of the not-a-terminal fault,
        // so those values are checked before the device's kind. Each open must fail and leave fd
        // at -1.
        EXPECT_EQ(error, c.reason);
        EXPECT_EQ(sniffer.fd(), -1);
    }
}

}  // namespace
}  // namespace velmar::monitor
