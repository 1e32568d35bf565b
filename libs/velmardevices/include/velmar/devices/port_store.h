// The port store as velmarport calls it, through the store library's operations; tests
// may put a store of their own in its place.
#pragma once

#include <cstdint>
#include <string>

#include "velmarcom.h"

namespace velmar::port {

class PortStore {
public:
    virtual ~PortStore() = default;
    virtual int16_t GetDevice(int32_t index, DeviceRecord* record) = 0;
    virtual int16_t AddDevice(const DeviceRecord& record) = 0;
    virtual int16_t DeleteDevice(int32_t index) = 0;
    // Removes device `index` and appends `record` at the end, as one change.
    virtual int16_t ReplaceDevice(int32_t index, const DeviceRecord& record) = 0;
    virtual int16_t SetDeviceAttribute(int32_t index, const char* key, int32_t value) = 0;
    // What went wrong in the last failed call, in the store's words.
    virtual std::string LastError() = 0;
};

// The store of the velmarcom library.
PortStore& velmarComStore();

}  // namespace velmar::port
