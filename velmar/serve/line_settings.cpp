/*
 * Describes each of the five settings once in a table of key, "given" test, default and apply
 * function. The table is built by settingOf() from pointers to ServeLine's optional member and
 * LineSettings' member. settingConflicts() and lineSettings() walk the same table, so a setting
 * added to it is both checked and applied. Defaults are compared as doubles, so int32_t and float
 * settings share one check.
 */
#include "line_settings.h"

#include <functional>
#include <optional>
#include <sstream>

#include "exchange_command.h"

namespace velmar::serve {
namespace {

using cli::ServeLine;
using cli::UtilityDefaults;

// One setting: whether the line gives it, its default for a protocol, and how it is put in
// the line's settings.
struct Setting {
    // The name used in a conflict report.
    const char* key;
    std::function<bool(const ServeLine&)> given;
    std::function<double(const UtilityDefaults&, const ServeLine&)> byDefault;
    std::function<void(const ServeLine&, const UtilityDefaults&, LineSettings&)> apply;
};

// Member pointers let one template serve int32_t and float settings; a value the line gives wins
// over the default.
template <typename T>
Setting settingOf(const char* key, std::optional<T> ServeLine::*given, T LineSettings::*target,
                  T (*byDefault)(const UtilityDefaults&, const ServeLine&)) {
    return {key, [given](const ServeLine& line) { return (line.*given).has_value(); },
            [byDefault](const UtilityDefaults& d, const ServeLine& line) { return static_cast<double>(byDefault(d, line)); },
            [given, target, byDefault](const ServeLine& line, const UtilityDefaults& d, LineSettings& s) {
                s.*target = (line.*given).has_value() ? *(line.*given) : byDefault(d, line);
            }};
}

// A function-local static, built once on first use; the language makes its first-use construction
// thread-safe.
const std::vector<Setting>& settings() {
    static const std::vector<Setting> kSettings{
        settingOf<int32_t>("baud", &ServeLine::baud, &LineSettings::baud,
                           [](const UtilityDefaults& d, const ServeLine& l) { return cli::defaultBaud(d, l.port); }),
        settingOf<int32_t>("format", &ServeLine::format, &LineSettings::format,
                           [](const UtilityDefaults& d, const ServeLine&) { return d.format; }),
        settingOf<int32_t>("verify", &ServeLine::verify, &LineSettings::verify,
                           [](const UtilityDefaults& d, const ServeLine&) { return d.verify; }),
        settingOf<float>("timeout", &ServeLine::timeOut, &LineSettings::timeOut,
                         [](const UtilityDefaults& d, const ServeLine&) { return d.timeOut; }),
        settingOf<int32_t>("retries", &ServeLine::retries, &LineSettings::retries,
                           [](const UtilityDefaults& d, const ServeLine&) { return d.retries; }),
    };
    return kSettings;
}

// Default stream precision: 11 shows as "11", 0.05 as "0.05".
std::string shown(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

}  // namespace

std::vector<SettingConflict> settingConflicts(const ServeLine& line) {
    bool tavix = false;
    bool nimbal = false;
    for (const cli::ServeDevice& device : line.devices) (device.tavix ? tavix : nimbal) = true;
    std::vector<SettingConflict> conflicts;
    // Conflicts arise only with both protocols on the line; a line with one protocol, or with no
    // devices, has none.
    if (!tavix || !nimbal) return conflicts;
    for (const Setting& setting : settings()) {
        // A setting the line gives never conflicts, whatever its defaults.
        if (setting.given(line)) continue;
        const double t = setting.byDefault(cli::kTavixDefaults, line);
        const double n = setting.byDefault(cli::kNimbalDefaults, line);
        if (t != n) conflicts.push_back({setting.key, "tavix " + shown(t) + ", nimbal " + shown(n)});
    }
    return conflicts;
}

LineSettings lineSettings(const ServeLine& line) {
    // A line with no devices takes the Tavix defaults; otherwise the first device's protocol
    // decides, which settles every conflict that way.
    const bool tavix = line.devices.empty() || line.devices.front().tavix;
    const UtilityDefaults& defaults = tavix ? cli::kTavixDefaults : cli::kNimbalDefaults;
    LineSettings result;
    for (const Setting& setting : settings()) setting.apply(line, defaults, result);
    return result;
}

}  // namespace velmar::serve
