// The main dialog's table of devices and the rules its commands keep, apart from any
// widget (and from Qt): reading the store into the table, the duplicate checks, the controllers that
// use a port, and the store's changes. The dialog shows what the table says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <velmar/devices/card_types.h>
#include <velmar/devices/device_attributes.h>
#include <velmar/devices/port_store.h>
#include <velmar/devices/registry.h>
#include "velmarcom.h"

namespace velmar::port {

// Whether `checked` duplicates `other`: the same port name (byte for byte), the same port
// address, or, for a `checked` card with a reset address, the same reset address (whatever
// `other`'s card).
bool duplicates(const DeviceRecord& checked, const DeviceRecord& other);

// Which of those `checked` and `other` share, in that order: "name", "port address",
// "reset address". Empty when they share none.
std::vector<const char*> sharedFields(const DeviceRecord& checked, const DeviceRecord& other);

class DeviceTable {
public:
    DeviceTable(PortStore& store, Registry& registry) : store_(store), registry_(registry) {}

    // Entry i is the device with store index i. The entry after the devices is where a
    // new device is edited before it is added.
    DeviceRecord m_Devices[kMaxDevices]{};
    int32_t m_nDeviceCount = 0;

    struct Reading {
        int16_t status = VELMARCOM_OK;  // a failure that stopped the reading, or 0
        bool storeHoldsMore = false;    // the store has more devices than the table
    };
    // Reads every device of the store again, at most kMaxDevices. A failure stops the
    // reading: the table then holds the devices read before it.
    Reading Reload();

    // Non-zero when the device in entry `index` duplicates none of the devices.
    int32_t IsDeviceUnique(int32_t index) const;
    // Non-zero when no device has `value` as `attribute`, or the attribute may repeat.
    int32_t IsAddressUnique(int32_t value, const DeviceAttribute& attribute) const;

    // The controllers in the registry whose port is `portName`, byte for byte.
    int32_t CountControllersOnPort(const std::string& portName);
    bool IsPortFree(const std::string& portName) { return CountControllersOnPort(portName) <= 0; }

    bool IsFull() const { return m_nDeviceCount >= kMaxDevices; }

    // The store's changes, each a status. None reads the table again: the caller reloads.
    int16_t AddDevice(int32_t entry);      // the device in entry `entry`
    int16_t ReplaceDevice(int32_t index);  // device `index` by its edited entry, in one change
    int16_t DeleteDevice(int32_t index);
    // The store first: the table holds the new value only once it is stored.
    int16_t SetAttribute(int32_t index, const DeviceAttribute& attribute, int32_t value);

    // The store's words for its last failure.
    std::string LastError() { return store_.LastError(); }

private:
    PortStore& store_;
    Registry& registry_;
};

}  // namespace velmar::port
