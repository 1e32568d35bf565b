// MetricsRegistry::render: the figures in Prometheus's text exposition format, version 0.0.4.
// Times are kept in whole microseconds and written as exact decimal seconds.
#include <charconv>
#include <functional>
#include <set>
#include <string_view>

#include <velmar/err/status_table.h>

#include "metrics_registry.h"

namespace velmar::serve {
namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// A label value as the format wants it: backslash, double quote and line feed escaped.
void appendLabelValue(std::string& out, std::string_view value) {
    // Only these three characters are escaped; every other byte is copied unchanged.
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
}

// Microseconds as seconds, exactly: "0.0125", "3", "-0.5".
std::string secondsText(int64_t us) {
    const bool negative = us < 0;
    // Negating in unsigned arithmetic keeps the most negative int64_t from overflowing.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(us) : static_cast<uint64_t>(us);
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / 1'000'000);
    std::string fraction = std::to_string(magnitude % 1'000'000);
    // The fraction is padded to six digits, then its trailing zeros are stripped. For 12500 µs,
    // the integer part is "0" and the fraction "012500" becomes "0125", giving "0.0125". For
    // 3'000'000 µs the fraction ends up empty, so no point is written.
    fraction.insert(0, 6 - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += '.' + fraction;
    return text;
}

// The value is owned because most values are built from numbers on the spot; the name views a
// string literal.
struct Label {
    std::string_view name;
    std::string value;
};

// Builds the whole exposition in one string. Each family() header must be written before that
// family's samples, because the text format groups samples under their HELP and TYPE lines.
class Exposition {
public:
    void family(std::string_view name, std::string_view type, std::string_view help) {
        out_ += "# HELP ";
        out_ += name;
        out_ += ' ';
        out_ += help;  // written here without backslashes or line feeds
        out_ += "\n# TYPE ";
        out_ += name;
        out_ += ' ';
        out_ += type;
        out_ += '\n';
    }

    // Writes `name{a="x",b="y"} value`, leaving out the braces when there are no labels.
    void sample(std::string_view name, std::initializer_list<Label> labels, std::string_view value) {
        out_ += name;
        if (labels.size() > 0) {
            out_ += '{';
            bool first = true;
            for (const Label& label : labels) {
                if (!first) out_ += ',';
                first = false;
                out_ += label.name;
                out_ += "=\"";
                appendLabelValue(out_, label.value);
                out_ += '"';
            }
            out_ += '}';
        }
        out_ += ' ';
        out_ += value;
        out_ += '\n';
    }

    void sample(std::string_view name, std::initializer_list<Label> labels, uint64_t value) {
        sample(name, labels, std::to_string(value));
    }

    // The buckets (cumulative, with le), _sum and _count of `histogram`, after `labels`.
    void histogram(const std::string& name, const Label* labels, std::size_t count,
                   const MetricsRegistry::Histogram& histogram) {
        // Buckets are stored non-cumulative and summed here, so after the loop `cumulative` is the
        // total number of observations and serves as _count. For example, stored counts 2, 0, 3
        // are written as 2, 2, 5, with _count 5.
        uint64_t cumulative = 0;
        const std::string bucket = name + "_bucket";
        for (std::size_t i = 0; i < histogram.buckets.size(); ++i) {
            cumulative += histogram.buckets[i].load(kRelaxed);
            // The extra last bucket, which has no bound, is labelled +Inf.
            const std::string le = i < kSecondsBucketsUs.size() ? secondsText(kSecondsBucketsUs[i]) : "+Inf";
            // A count of 1 reads one label; any other count reads two.
            if (count == 1)
                sample(bucket, {labels[0], {"le", le}}, cumulative);
            else
                sample(bucket, {labels[0], labels[1], {"le", le}}, cumulative);
        }
        // The sum and the buckets are read one by one while exchanges go on, so they can reflect
        // slightly different moments.
        const std::string sum = secondsText(histogram.sumUs.load(kRelaxed));
        if (count == 1) {
            sample(name + "_sum", {labels[0]}, sum);
            sample(name + "_count", {labels[0]}, cumulative);
        } else {
            sample(name + "_sum", {labels[0], labels[1]}, sum);
            sample(name + "_count", {labels[0], labels[1]}, cumulative);
        }
    }

    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

}  // namespace

std::string MetricsRegistry::render() const {
    Exposition e;
    // The shared lock keeps lines and devices in place while events keep updating their atomics.
    const std::shared_lock lock(mutex_);
    using DeviceVisit = std::function<void(const Label&, const Label&, const Device&)>;
    // Devices are visited in map order: lines by name, then devices by address within each line.
    const auto eachDevice = [&](const DeviceVisit& visit) {
        for (const auto& [name, line] : lines_)
            for (const auto& [address, device] : line->devices)
                visit({"line", name}, {"address", std::to_string(address)}, *device);
    };
    // Collects each status with a non-zero count on any device, so that velmar_status_info can
    // describe exactly those at the end.
    std::set<int16_t> statuses;

    e.family("velmar_exchanges_total", "counter",
             "Exchanges with each brain, by the driver's status: 0 an answer, -1 to -8 errors the brain "
             "reported, others the driver's faults (see velmar_status_info).");
    eachDevice([&](const Label& line, const Label& address, const Device& d) {
        std::map<int16_t, uint64_t> counts;
        // Slot s holds status -s. Slot 0 is always written, so each device has a status="0" series
        // even before its first exchange; other slots are written only when non-zero.
        for (int slot = kStatusSlots - 1; slot >= 0; --slot)
            if (const uint64_t n = d.byStatus[static_cast<std::size_t>(slot)].load(kRelaxed); n > 0 || slot == 0)
                counts[static_cast<int16_t>(-slot)] = n;
        {
            const std::lock_guard other(d.otherMutex);
            // insert never overwrites, and otherStatuses only holds statuses outside 0..-127, so
            // none of its keys clash with the slots.
            counts.insert(d.otherStatuses.begin(), d.otherStatuses.end());
        }
        // counts is a map, so samples come out in ascending status order, for example -27, then 0,
        // then 5.
        for (const auto& [status, n] : counts) {
            e.sample("velmar_exchanges_total", {line, address, {"status", std::to_string(status)}}, n);
            if (n > 0) statuses.insert(status);
        }
    });

    e.family("velmar_round_trip_seconds", "histogram",
             "Round trip of the attempt that ended each exchange, from its first byte sent to its end; "
             "time-outs have none.");
    eachDevice([&](const Label& line, const Label& address, const Device& d) {
        const Label labels[] = {line, address};
        e.histogram("velmar_round_trip_seconds", labels, 2, d.roundTrip);
    });

    // A table of families that have one series per device, each with a function that formats that
    // device's value.
    struct DeviceCounter {
        const char* name;
        const char* type;
        const char* help;
        std::function<std::string(const Device&)> value;
    };
    const DeviceCounter counters[] = {
        {"velmar_timeouts_total", "counter", "Exchanges that ended in a time-out (status -27), after their retries.",
         [](const Device& d) { return std::to_string(d.timeouts.load(kRelaxed)); }},
        {"velmar_retries_total", "counter", "Attempts beyond the first that exchanges took.",
         [](const Device& d) { return std::to_string(d.retries.load(kRelaxed)); }},
        {"velmar_check_errors_total", "counter",
         "Exchanges whose answer failed verification (status -28), after their retries.",
         [](const Device& d) { return std::to_string(d.checkErrors.load(kRelaxed)); }},
        {"velmar_last_answer_timestamp_seconds", "gauge",
         "When the brain last answered with status 0, in seconds since the epoch; 0 before its first answer.",
         [](const Device& d) { return secondsText(d.lastAnswerUs.load(kRelaxed)); }},
        {"velmar_device_up", "gauge",
         "1 when the device's last exchange got an answer from the brain (status 0 or a brain error), "
         "0 after a time-out or another fault, and before its first exchange.",
         [](const Device& d) { return std::string(d.up.load(kRelaxed) ? "1" : "0"); }},
    };
    // Each family gets its header once, followed by one sample per device.
    for (const DeviceCounter& c : counters) {
        e.family(c.name, c.type, c.help);
        eachDevice([&](const Label& line, const Label& address, const Device& d) {
            e.sample(c.name, {line, address}, c.value(d));
        });
    }

    e.family("velmar_point_value", "gauge",
             "The last value of each polled point, from the last exchange answered with status 0; "
             "0 before the first.");
    eachDevice([&](const Label& line, const Label& address, const Device& d) {
        // Only points in the mask are written, so a point that configured() dropped no longer
        // shows.
        const uint32_t mask = d.pointMask.load(kRelaxed);
        for (std::size_t point = 0; point < d.points.size(); ++point)
            if ((mask & (uint32_t{1} << point)) != 0)
                e.sample("velmar_point_value", {line, address, {"point", std::to_string(point)}},
                         std::to_string(d.points[point].load(kRelaxed)));
    });

    e.family("velmar_writes_total", "counter",
             "Point writes asked of each device, by result: ok (the brain answered with status 0), "
             "failed (sent, another status), refused (not sent).");
    eachDevice([&](const Label& line, const Label& address, const Device& d) {
        static constexpr const char* kResults[kWriteResults] = {"ok", "failed", "refused"};
        uint64_t any = 0;
        for (const auto& n : d.writes) any += n.load(kRelaxed);
        // A device that is not writable and has had no writes gets no series. A writable device
        // gets all three results, even at 0.
        if (!d.writable && any == 0) return;
        for (std::size_t r = 0; r < kWriteResults; ++r)
            e.sample("velmar_writes_total", {line, address, {"result", kResults[r]}}, d.writes[r].load(kRelaxed));
    });

    e.family("velmar_line_up", "gauge", "1 while the line's port is open, 0 while it cannot be opened.");
    // Each line has one sample, whatever its devices show.
    for (const auto& [name, line] : lines_)
        e.sample("velmar_line_up", {{"line", name}}, line->up.load(kRelaxed) ? "1" : "0");

    e.family("velmar_poll_lateness_seconds", "histogram", "How long after its due time each poll of the line started.");
    for (const auto& [name, line] : lines_) {
        const Label labels[] = {{"line", name}};
        e.histogram("velmar_poll_lateness_seconds", labels, 1, line->lateness);
    }

    e.family("velmar_status_info", "gauge", "The words for each status that velmar_exchanges_total counts.");
    // The set yields statuses in ascending order, one info sample each, with the driver's words as
    // the text label.
    for (int16_t status : statuses)
        e.sample("velmar_status_info", {{"status", std::to_string(status)}, {"text", velmarerr::statusWords(status)}},
                 "1");
    // take() moves the text out of e.
    return e.take();
}

}  // namespace velmar::serve
