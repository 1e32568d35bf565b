/*
 * Builds one constant table of status codes and texts and looks codes up in it. Most entries come
 * from the status lists of velmarnrd, velmarcom and velmartools, and three are written out by
 * hand. A compile-time check stops the build if any code appears twice. When a code is not in the
 * table, statusWords writes "Unknown status code N" into the caller's room, so the view it returns
 * is valid only while that room lives.
 */
#include <velmar/err/status_table.h>

#include <cstdio>

#include "velmarcom.h"
#include "velmarerr.h"
#include "velmarnrd.h"
#include "velmartools.h"

namespace velmarerr {
namespace {

// Each list item (name, code, text) becomes one entry, and the name is dropped.
#define VELMARERR_ENTRY(name, code, text) StatusEntry{(code), (text)},

constexpr StatusEntry kStatuses[] = {
    {0, "Success"},
    {VELMARERR_NO_PORT_OPENED, "No port was opened"},
    VELMARNRD_BRAIN_ERROR_LIST(VELMARERR_ENTRY)
    VELMARNRD_STATUS_LIST(VELMARERR_ENTRY)
    VELMARCOM_STATUS_LIST(VELMARERR_ENTRY)
    {VELMARTOOLS_END, "No more records: none came in time, or the capture ended"},
    VELMARTOOLS_STATUS_LIST(VELMARERR_ENTRY)
};

#undef VELMARERR_ENTRY

// Each code has one text.
constexpr bool codesAreUnique() {
    for (std::size_t i = 0; i < std::size(kStatuses); ++i)
        for (std::size_t j = i + 1; j < std::size(kStatuses); ++j)
            if (kStatuses[i].code == kStatuses[j].code) return false;
    return true;
}
static_assert(codesAreUnique(), "a status code stands twice in the table");

}  // namespace

std::optional<std::string_view> statusText(int code) {
    for (const StatusEntry& entry : kStatuses)
        if (entry.code == code) return entry.text;
    return std::nullopt;
}

std::string_view statusWords(int code, UnknownStatusRoom& room) {
    if (const auto known = statusText(code)) return *known;
    const int n = std::snprintf(room.data(), room.size(), "Unknown status code %d", code);
    // snprintf returns a negative value on an encoding error, and this gives an empty view. The
    // 40-byte room holds the longest int text (31 characters) plus its zero.
    return std::string_view(room.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string statusWords(int code) {
    UnknownStatusRoom room;
    // The text is copied out before `room` goes out of scope, which makes this overload the one
    // that returns an owned string.
    return std::string(statusWords(code, room));
}

}  // namespace velmarerr
