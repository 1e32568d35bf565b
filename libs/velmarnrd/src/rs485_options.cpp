/*
 * Turns RS-485 option words from a ports-file line into Rs485Settings, and settings back into
 * words, through one table of option names. Flags map to the SER_RS485_* bits of linux/serial.h; a
 * delay is written name=N and stored in its Rs485Settings member through a pointer to member. The
 * table's order is the order of words in rendered text, in the list of names in error messages,
 * and in the list of options a device did not keep.
 */
#include <velmar/nrd/rs485_options.h>

#include <linux/serial.h>

#include <charconv>
#include <set>

#include "shown_text.h"

namespace velmarnrd {
namespace {

// One option: a flag (`flag` set, `delay` null) or a delay (`delay` set, taking =N).
struct Rs485Option {
    std::string_view name;
    uint32_t flag;
    // The pointer to member lets one loop write either delay field.
    uint32_t Rs485Settings::*delay;
};

// Named on its own because parsing checks that it was given.
constexpr std::string_view kEnable = "rs485";

constexpr Rs485Option kOptions[] = {
    {kEnable, SER_RS485_ENABLED, nullptr},
    {"rts-on-send", SER_RS485_RTS_ON_SEND, nullptr},
    {"rts-after-send", SER_RS485_RTS_AFTER_SEND, nullptr},
    {"rx-during-tx", SER_RS485_RX_DURING_TX, nullptr},
    {"terminate-bus", SER_RS485_TERMINATE_BUS, nullptr},
    {"delay-before-send", 0, &Rs485Settings::delayBeforeSendMs},
    {"delay-after-send", 0, &Rs485Settings::delayAfterSendMs},
};

// Names match exactly and case-sensitively.
const Rs485Option* findOption(std::string_view name) {
    for (const Rs485Option& option : kOptions)
        if (option.name == name) return &option;
    return nullptr;
}

// Yields rs485, rts-on-send, rts-after-send, rx-during-tx, terminate-bus, delay-before-send=N,
// delay-after-send=N.
std::string allNames() {
    std::string names;
    for (const Rs485Option& option : kOptions)
        names.append(names.empty() ? "" : ", ").append(option.name).append(option.delay ? "=N" : "");
    return names;
}

}  // namespace

// The first bad word ends parsing with its message; no words gives default settings and no error.
std::variant<Rs485Settings, std::string> parseRs485Options(const std::vector<std::string_view>& words) {
    Rs485Settings settings;
    std::set<std::string_view> given;
    for (const std::string_view word : words) {
        const std::size_t equals = word.find('=');
        const std::string_view name = word.substr(0, equals);
        const Rs485Option* option = findOption(name);
        const std::string quoted = "option \"" + shown(word) + "\"";
        if (option == nullptr) {
            // An unknown first word is most likely the rest of a device path that holds a blank.
            const char* quotesHint =
                word.data() == words.front().data() ? "; a device path that holds blanks is written in double quotes" : "";
            return quoted + " is unknown (the options are " + allNames() + ")" + quotesHint;
        }
        // Repeats are caught by option name, so delay-before-send=1 delay-before-send=2 is
        // refused.
        if (!given.insert(option->name).second) return quoted + " is given twice";
        if (option->delay == nullptr) {
            if (equals != std::string_view::npos) return quoted + " takes no value";
            settings.flags |= option->flag;
            continue;
        }
        // delay-before-send without = gives an empty value, which is refused below.
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : word.substr(equals + 1);
        uint32_t ms = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
        // A sign or a unit fails here: delay-after-send=5ms stops at m, so end is short of the
        // value's end.
        if (value.empty() || ec == std::errc::invalid_argument || end != value.data() + value.size())
            return quoted + " takes a number of milliseconds, as " + std::string(option->name) + "=1";
        if (ec == std::errc::result_out_of_range || ms > kRs485LongestDelayMs)
            return quoted + " is out of range: from 0 to " + std::to_string(kRs485LongestDelayMs) + " milliseconds";
        settings.*(option->delay) = ms;
    }
    // rts-on-send alone is refused, because rs485 must switch the mode on.
    if (!words.empty() && given.count(kEnable) == 0)
        return "option \"" + shown(words.front()) + "\" needs rs485 among the options, to turn RS-485 on";
    return settings;
}

// Zero delays are left out, so flags rs485 and rts-on-send with an after-send delay of 2 give
// rs485, rts-on-send, delay-after-send=2.
std::vector<std::string> rs485Words(const Rs485Settings& settings) {
    std::vector<std::string> words;
    for (const Rs485Option& option : kOptions) {
        if (option.delay == nullptr && (settings.flags & option.flag) != 0) words.emplace_back(option.name);
        if (option.delay != nullptr && settings.*(option.delay) != 0)
            words.push_back(std::string(option.name) + "=" + std::to_string(settings.*(option.delay)));
    }
    return words;
}

std::string rs485Text(const Rs485Settings& settings) {
    std::string text;
    for (const std::string& word : rs485Words(settings)) text.append(text.empty() ? "" : " ").append(word);
    return text;
}

// Only asked flags the device dropped are listed, not extra flags it set; a delay is listed
// whenever it differs, with the asked value: asked delay-before-send=5, kept 0, lists
// delay-before-send=5.
std::vector<std::string> rs485OptionsNotKept(const Rs485Settings& asked, const Rs485Settings& kept) {
    std::vector<std::string> lost;
    for (const Rs485Option& option : kOptions) {
        if (option.delay == nullptr && (asked.flags & option.flag) != 0 && (kept.flags & option.flag) == 0)
            lost.emplace_back(option.name);
        if (option.delay != nullptr && asked.*(option.delay) != kept.*(option.delay))
            lost.push_back(std::string(option.name) + "=" + std::to_string(asked.*(option.delay)));
    }
    return lost;
}

}  // namespace velmarnrd
