// A line's effective settings. Its port is held by one thread for all its devices, so a
// line has one baud rate, format, verification, time-out and retry count: the ones the line
// gives, else the default of its devices' protocol (as `velmar tavix` and `velmar nimbal`
// take them; the baud rate by the kind of port).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serve_config.h"

namespace velmar::serve {

struct LineSettings {
    int32_t baud = 0;
    int32_t format = 0;
    int32_t verify = 0;
    float timeOut = 0;
    int32_t retries = 0;
};

// A setting the line leaves out whose default differs between its devices' protocols.
struct SettingConflict {
    std::string key;     // as the file names it: "format"
    std::string values;  // the defaults: "tavix 11, nimbal 1"
};

// The settings left out that the line must give; none when its settings are whole.
std::vector<SettingConflict> settingConflicts(const cli::ServeLine& line);

// The line's settings; a setting in conflict takes the first device's default.
LineSettings lineSettings(const cli::ServeLine& line);

}  // namespace velmar::serve
