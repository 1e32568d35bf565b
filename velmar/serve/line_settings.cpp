#include "line_settings.h"

#include <functional>
#include <optional>
#include <sstream>

#include "exchange_command.h"

namespace velmar::serve {
namespace {

const cli::UtilityDefaults& defaultsOf(bool tavix) { return tavix ? cli::kTavixDefaults : cli::kNimbalDefaults; }

// How one setting is given by the line, taken by default, and written into LineSettings;
// a time-out is kept as a float, the others as whole numbers.
struct Setting {
    const char* key;
    std::function<bool(const cli::ServeLine&)> given;
    std::function<double(const cli::UtilityDefaults&, const cli::ServeLine&)> byDefault;
    std::function<void(LineSettings&, const cli::ServeLine&, const cli::UtilityDefaults&)> apply;
};

template <typename T>
T chosen(const std::optional<T>& given, T byDefault) {
    return given ? *given : byDefault;
}

const std::vector<Setting>& settings() {
    static const std::vector<Setting> kSettings{
        {"baud", [](const cli::ServeLine& l) { return l.baud.has_value(); },
         [](const cli::UtilityDefaults& d, const cli::ServeLine& l) { return cli::defaultBaud(d, l.port); },
         [](LineSettings& s, const cli::ServeLine& l, const cli::UtilityDefaults& d) {
             s.baud = chosen(l.baud, cli::defaultBaud(d, l.port));
         }},
        {"format", [](const cli::ServeLine& l) { return l.format.has_value(); },
         [](const cli::UtilityDefaults& d, const cli::ServeLine&) { return d.format; },
         [](LineSettings& s, const cli::ServeLine& l, const cli::UtilityDefaults& d) {
             s.format = chosen(l.format, d.format);
         }},
        {"verify", [](const cli::ServeLine& l) { return l.verify.has_value(); },
         [](const cli::UtilityDefaults& d, const cli::ServeLine&) { return d.verify; },
         [](LineSettings& s, const cli::ServeLine& l, const cli::UtilityDefaults& d) {
             s.verify = chosen(l.verify, d.verify);
         }},
        {"timeout", [](const cli::ServeLine& l) { return l.timeOut.has_value(); },
         [](const cli::UtilityDefaults& d, const cli::ServeLine&) { return d.timeOut; },
         [](LineSettings& s, const cli::ServeLine& l, const cli::UtilityDefaults& d) {
             s.timeOut = chosen(l.timeOut, d.timeOut);
         }},
        {"retries", [](const cli::ServeLine& l) { return l.retries.has_value(); },
         [](const cli::UtilityDefaults& d, const cli::ServeLine&) { return d.retries; },
         [](LineSettings& s, const cli::ServeLine& l, const cli::UtilityDefaults& d) {
             s.retries = chosen(l.retries, d.retries);
         }},
    };
    return kSettings;
}

std::string shown(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

}  // namespace

std::vector<SettingConflict> settingConflicts(const cli::ServeLine& line) {
    bool tavix = false;
    bool nimbal = false;
    for (const cli::ServeDevice& device : line.devices) (device.tavix ? tavix : nimbal) = true;
    std::vector<SettingConflict> conflicts;
    if (!tavix || !nimbal) return conflicts;
    for (const Setting& setting : settings()) {
        if (setting.given(line)) continue;
        const double t = setting.byDefault(cli::kTavixDefaults, line);
        const double n = setting.byDefault(cli::kNimbalDefaults, line);
        if (t != n) conflicts.push_back({setting.key, "tavix " + shown(t) + ", nimbal " + shown(n)});
    }
    return conflicts;
}

LineSettings lineSettings(const cli::ServeLine& line) {
    const cli::UtilityDefaults& defaults = defaultsOf(line.devices.empty() || line.devices.front().tavix);
    LineSettings result;
    for (const Setting& setting : settings()) setting.apply(result, line, defaults);
    return result;
}

}  // namespace velmar::serve
