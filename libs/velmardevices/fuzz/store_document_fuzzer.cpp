// libFuzzer target for reading an exported port store, as a file from another machine may
// hold anything: no crash, no read out of bounds; a document that is refused says why. On a
// sample of the inputs (one in kSample, chosen by the input's hash, so that a finding
// reproduces), the check that costs most as well: a document that reads writes again and
// reads back the same records.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <velmar/devices/store_document.h>

namespace {

constexpr uint32_t kSample = 8;

// FNV-1a: the same input is always in the sample or never.
uint32_t hashOf(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const auto devices =
        velmar::port::readStoreDocument(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (!devices) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    if (hashOf(data, size) % kSample != 0) return 0;
    const auto again = velmar::port::readStoreDocument(velmar::port::writeStoreDocument(*devices), error);
    if (!again || again->size() != devices->size()) __builtin_trap();
    for (std::size_t i = 0; i < devices->size(); ++i)
        if (std::memcmp(&(*again)[i], &(*devices)[i], sizeof(DeviceRecord)) != 0) __builtin_trap();
    return 0;
}
