// libFuzzer target for the brain's points file, which may hold anything: no crash, no read
// out of bounds; a file refused says why, and a table read holds at most 16 points an address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "points_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const auto table = velmarbrain::parsePoints(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (!table && error.empty()) std::abort();
    if (table)
        for (const auto& [address, points] : *table)
            if (points.size() > 16) std::abort();
    return 0;
}
