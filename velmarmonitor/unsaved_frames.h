// Which of the frames held were never saved. A capture saved holds every frame held; a
// recording, each frame that came while it ran. Frames are known by their numbers (1, 2, ...
// since the frames were cleared), which only grow.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace velmar::monitor {

class UnsavedFrames {
public:
    // Frames `first` to `last` went into the table; `saved` when a recording wrote them.
    void arrived(uint64_t first, uint64_t last, bool saved);
    // Every frame so far is saved (a capture of them was written) or gone (cleared).
    void clear() { unsaved_.clear(); }
    // Of the frames held, numbered `oldest` to `newest`, those never saved.
    uint64_t count(uint64_t oldest, uint64_t newest) const;

private:
    // Numbers never saved, first and last of each run, in order.
    std::vector<std::pair<uint64_t, uint64_t>> unsaved_;
};

}  // namespace velmar::monitor
