// The points a brain starts with, from a JSON file (velmarbrain --points FILE): one object
// whose keys are addresses in decimal and whose values are lists of at most 16 points,
// 32-bit signed whole numbers, the points not given 0:
//     {"5": [1, 2, 3], "-7": [0, 0, 9]}
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarbrain {

// The points of each address, from point 0 on.
using PointsTable = std::map<int32_t, std::vector<int32_t>>;

// The file's bytes at most this long are read.
inline constexpr std::size_t kMaxPointsFileBytes = 1024 * 1024;

// The table in `text`; none, with what is wrong in `error`, when it is not such a document.
std::optional<PointsTable> parsePoints(std::string_view text, std::string& error);

// The table in the file at `path`; none, with what is wrong (the path not included), when the
// file cannot be read or is not such a document.
std::optional<PointsTable> readPointsFile(const std::string& path, std::string& error);

// A decimal address from -2147483648 to 2147483647 that is the whole of `text`.
std::optional<int32_t> parseAddress(std::string_view text);

}  // namespace velmarbrain
