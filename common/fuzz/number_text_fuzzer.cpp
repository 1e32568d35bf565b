// libFuzzer target for reading numbers from text boxes. On every input: reading does not
// crash or read out of bounds, never gives NaN, the conversions are total, and the shown
// form of a 32-bit value reads back as that value.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "number_text.h"

namespace {

void readAndConvert(std::u16string_view text) {
    const double value = velmar::readNumber(text);
    if (std::isnan(value)) __builtin_trap();
    const auto asInt = velmar::toInt32(value);
    const auto asFloat = velmar::toSingle(value);
    if (asInt && std::fabs(value - *asInt) > 0.5) __builtin_trap();
    if (asFloat && !std::isfinite(*asFloat)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes as typed 8-bit text, and as UTF-16 code units.
    const std::u16string typed(data, data + size);
    readAndConvert(typed);
    std::u16string wide(size / 2, u'\0');
    std::memcpy(wide.data(), data, wide.size() * sizeof(char16_t));
    readAndConvert(wide);

    if (size >= 4) {
        int32_t value;
        std::memcpy(&value, data, sizeof value);
        const std::string shown = velmar::numberText(value);
        const std::u16string wideShown(shown.begin(), shown.end());
        const auto back = velmar::toInt32(velmar::readNumber(std::u16string_view(wideShown)));
        if (!back || *back != value) __builtin_trap();
    }
    return 0;
}
