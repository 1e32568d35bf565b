// The configuration of `velmar serve`: a TOML file of lines, the brains on each and what to
// poll them for (docs/serve.md, "Configuration"), read and checked whole. Every fault is
// reported, each with its line in the file and the key it concerns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <velmar/tools/port_choice.h>

namespace velmar::cli {

struct ServePoll {
    int32_t command = 0;
    std::vector<int32_t> points;     // which of the 16 points to publish, ascending; all by default
    std::vector<int32_t> positions;  // 16 for Tavix, 2 for Nimbal, as velmar's --positions
    int32_t intervalMs = 0;
};

struct ServeDevice {
    int32_t address = 0;  // the 32-bit pattern (0xFFFFFFFF is -1)
    bool tavix = true;    // false: Nimbal
    bool writable = false;
    std::vector<ServePoll> polls;
};

// A line's settings left out are none: each device then takes the default of its
// utility (`velmar tavix` or `velmar nimbal`).
struct ServeLine {
    std::string name;
    std::string portText;  // as written
    tools::PortChoice port;
    std::optional<int32_t> baud;
    std::optional<int32_t> format;
    std::optional<int32_t> verify;
    std::optional<float> timeOut;
    std::optional<int32_t> retries;
    std::vector<ServeDevice> devices;
};

struct ServeConfig {
    std::vector<ServeLine> lines;
};

inline constexpr int32_t kMinPollIntervalMs = 1;
inline constexpr int32_t kMaxPollIntervalMs = 24 * 60 * 60 * 1000;
// A configuration file larger than this is refused unread.
inline constexpr std::size_t kMaxServeConfigBytes = 1024 * 1024;

// The configuration in `text`, named `file` in the errors ("FILE line N: line "north"
// device 5 poll 1: interval_ms: ..."). False, with every fault found in `errors`, when
// it has any; `config` is then incomplete.
bool parseServeConfig(std::string_view text, const std::string& file, ServeConfig& config,
                      std::vector<std::string>& errors);

// The same for the file at `path`, read with velmar's input-file reader.
bool readServeConfig(const std::string& path, ServeConfig& config, std::vector<std::string>& errors);

}  // namespace velmar::cli
