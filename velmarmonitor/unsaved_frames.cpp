/*
 * Records the numbers of unsaved frames as runs of first and last number. A run is extended when a
 * new batch continues it, and a new run is appended otherwise. count clips each run to the window
 * of frames still held. Keeping the runs sorted and non-overlapping relies on batches arriving in
 * increasing number order between clears.
 */
#include "unsaved_frames.h"

#include <algorithm>

namespace velmar::monitor {

void UnsavedFrames::arrived(uint64_t first, uint64_t last, bool saved) {
    // Saved batches and reversed ranges add nothing.
    if (saved || last < first) return;
    // A batch adjoining the last run joins it: runs (1,5) then arrived(6,9) leave one run (1,9).
    if (!unsaved_.empty() && unsaved_.back().second + 1 == first) unsaved_.back().second = last;
    else unsaved_.emplace_back(first, last);
}

uint64_t UnsavedFrames::count(uint64_t oldest, uint64_t newest) const {
    uint64_t count = 0;
    for (const auto& [first, last] : unsaved_) {
        const uint64_t from = std::max(first, oldest);
        const uint64_t to = std::min(last, newest);
        // Run (3,10) with the window 5 to 20 clips to 5..10, which adds 6; a run entirely outside
        // the window adds nothing.
        if (from <= to) count += to - from + 1;
    }
    return count;
}

}  // namespace velmar::monitor
