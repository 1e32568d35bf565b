/*
 * Forwards each PortStore call to the matching velmarCom function; velmarComStore hands out one
 * function-local static instance, built on first use.
 */
#include <velmar/devices/port_store.h>

namespace velmar::port {
namespace {

class VelmarComStore final : public PortStore {
public:
    int16_t GetDevice(int32_t index, DeviceRecord* record) override {
        return velmarComGetDevice(index, record);
    }
    int16_t AddDevice(const DeviceRecord& record) override {
        int32_t reserved = 0;
        // The library's output value for the added record is not used.
        return velmarComAddDevice(record, &reserved);
    }
    int16_t DeleteDevice(int32_t index) override { return velmarComDeleteDevice(index); }
    int16_t ReplaceDevice(int32_t index, const DeviceRecord& record) override {
        int32_t newIndex = 0;
        // The new index the replace reports is discarded as well.
        return velmarComReplaceDevice(index, record, &newIndex);
    }
    int16_t SetDeviceAttribute(int32_t index, const char* key, int32_t value) override {
        return velmarComSetDeviceAttribute(index, key, value);
    }
    std::string LastError() override { return velmarComLastErrorMessage(); }
};

}  // namespace

PortStore& velmarComStore() {
    static VelmarComStore store;
    return store;
}

}  // namespace velmar::port
