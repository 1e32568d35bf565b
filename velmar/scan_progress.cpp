/*
 * Each drawing starts with a carriage return and ends with an erase-to-end-of-line escape, so it
 * overwrites the last one in place. show() skips drawings that come too soon and estimates the
 * time left from the mean time per step so far. clear() writes only when a bar is on the line.
 */
#include "scan_progress.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

#include "monotonic_clock.h"

namespace velmar::cli {
namespace {

constexpr int kWidth = 30;                       // the bar's cells
constexpr int64_t kRedrawNs = 100'000'000;       // at most ten drawings a second

std::string minutesAndSeconds(int64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

}  // namespace

// total_ is kept at least 1, so show() never divides by zero; a total of 0 shows as 0/1.
ProgressBar::ProgressBar(std::ostream& out, uint64_t total, bool shown)
    : out_(out), total_(std::max<uint64_t>(total, 1)), shown_(shown), startNs_(monotonicNs()) {}

void ProgressBar::show(uint64_t done) {
    if (!shown_) return;
    const int64_t now = monotonicNs();
    // A drawing within 100 ms of the last is skipped, but not the first one or any at the total,
    // so the finished bar shows.
    if (drawn_ && now - lastDrawNs_ < kRedrawNs && done < total_) return;
    lastDrawNs_ = now;
    done = std::min(done, total_);
    const auto filled = static_cast<int>(done * kWidth / total_);
    std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kWidth - filled), ' ') + "] " + std::to_string(done) +
                       "/" + std::to_string(total_);
    if (done > 0) {
        const long double perStep = static_cast<long double>(now - startNs_) / static_cast<long double>(done);
        // Example: 30 of 120 done after 15 s is 0.5 s a step, so the 90 left take 45 s: "0:45
        // left". Adding 0.5 rounds to the nearest second.
        const auto leftSeconds = static_cast<int64_t>(perStep * static_cast<long double>(total_ - done) / 1e9L + 0.5L);
        line += "  " + minutesAndSeconds(leftSeconds) + " left";
    }
    out_ << line << "\x1b[K" << std::flush;
    drawn_ = true;
}

void ProgressBar::clear() {
    if (!drawn_) return;
    out_ << "\r\x1b[K" << std::flush;
    drawn_ = false;
}

}  // namespace velmar::cli
