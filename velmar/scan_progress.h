// A progress bar on one line of a terminal: how much of a long run is done and the time
// left, redrawn in place at most ten times a second. Nothing is written when it is not shown.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace velmar::cli {

class ProgressBar {
public:
    ProgressBar(std::ostream& out, uint64_t total, bool shown);
    ~ProgressBar() { clear(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // `done` of the total are done; the time left is the time so far shared out over them.
    void show(uint64_t done);
    // Wipes the bar from its line, so that other text can go there; the next show() draws it
    // again.
    void clear();

private:
    std::ostream& out_;
    uint64_t total_;
    bool shown_;
    bool drawn_ = false;
    int64_t startNs_;
    int64_t lastDrawNs_ = 0;
};

}  // namespace velmar::cli
