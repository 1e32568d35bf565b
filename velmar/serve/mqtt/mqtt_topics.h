// The topics `velmar serve` publishes to and listens on, all below PREFIX/HOST:
//
//   PREFIX/HOST/status                           "online" / "offline" (retained; the will)
//   PREFIX/HOST/outbox                           the outbox's queued and dropped counts (retained)
//   PREFIX/HOST/LINE/ADDRESS/status              the device's last status (retained)
//   PREFIX/HOST/LINE/ADDRESS/statistics          the device's statistics (retained)
//   PREFIX/HOST/LINE/ADDRESS/point/N             a polled point's value (retained)
//   PREFIX/HOST/LINE/ADDRESS/point/N/set         a write asked (subscribed: writable devices)
//   PREFIX/HOST/LINE/ADDRESS/point/N/result      the write's result
//
// HOST and LINE are one topic level each whatever they hold: a byte that MQTT gives a
// meaning ('/', '+', '#'), that starts a system topic ('$') or that is not a letter, a
// digit, '_', '-' or '.' is written as %XX, '%' too, so two different names never share
// a topic. ADDRESS is the device's address in decimal (-1 for 0xFFFFFFFF).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmar::serve::mqtt {

// One topic level for `name`: itself when it holds only letters, digits, '_', '-' and '.';
// else those kept and every other byte as %XX (upper-case hexadecimal). Empty gives "%".
std::string topicLevel(std::string_view name);

// Why `prefix` cannot start the topics (empty, an empty level, a wildcard, text that is not UTF-8, a
// leading '$'), or none when it can.
std::optional<std::string> prefixFault(std::string_view prefix);

class Topics {
public:
    Topics(std::string prefix, std::string_view host);

    std::string hostStatus() const { return root_ + "/status"; }
    std::string outbox() const { return root_ + "/outbox"; }
    std::string device(std::string_view line, int32_t address) const;
    std::string deviceStatus(std::string_view line, int32_t address) const { return device(line, address) + "/status"; }
    std::string statistics(std::string_view line, int32_t address) const {
        return device(line, address) + "/statistics";
    }
    std::string point(std::string_view line, int32_t address, int32_t point) const;
    std::string pointSet(std::string_view line, int32_t address, int32_t point) const { return this->point(line, address, point) + "/set"; }
    std::string pointResult(std::string_view line, int32_t address, int32_t point) const {
        return this->point(line, address, point) + "/result";
    }
    // What a writable device's set topics are subscribed with: .../point/+/set.
    std::string setFilter(std::string_view line, int32_t address) const { return device(line, address) + "/point/+/set"; }

    // The point that a topic under device(line, address)/point/ names: "N/set" gives N
    // (0 to 15), anything else none.
    static std::optional<int32_t> setPoint(std::string_view rest);

private:
    std::string root_;  // PREFIX/HOST
};

}  // namespace velmar::serve::mqtt
