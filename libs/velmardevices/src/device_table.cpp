/*
 * Mirrors up to kMaxDevices records from a PortStore in m_Devices and checks them for clashes.
 * Reload sets m_Devices and m_nDeviceCount; the uniqueness checks scan only the first
 * m_nDeviceCount entries, so they rely on a prior Reload. Edits go to the store, and SetAttribute
 * copies a value into the table only once the store accepts it. CountControllersOnPort reads
 * controller keys through a Registry.
 */
#include <velmar/devices/device_table.h>

#include <cstring>
#include <memory>

namespace velmar::port {
namespace {

const std::string kControllersKey = "SOFTWARE\\Velmar\\Controllers";
constexpr std::size_t kPortNameValueBuffer = 256;

}  // namespace

// Ends at the first NO_DEVICE; any other failure is returned in status, and the devices read
// before it stay counted.
DeviceTable::Reading DeviceTable::Reload() {
    Reading reading;
    m_nDeviceCount = 0;
    for (int32_t i = 0; i < kMaxDevices; ++i) {
        const int16_t status = store_.GetDevice(i, &m_Devices[i]);
        if (status == VELMARCOM_NO_DEVICE) return reading;
        if (status != VELMARCOM_OK) {
            reading.status = status;
            return reading;
        }
        m_Devices[i].DeviceIndex = i;
        ++m_nDeviceCount;
    }
    // The table is full: only look whether the store holds more.
    DeviceRecord beyond{};
    // Probes one index past a full table only to report that the store holds more; the record read
    // here is discarded.
    reading.storeHoldsMore = store_.GetDevice(kMaxDevices, &beyond) == VELMARCOM_OK;
    return reading;
}

bool duplicates(const DeviceRecord& checked, const DeviceRecord& other) { return !sharedFields(checked, other).empty(); }

// Reset addresses count only when the checked device's card has one, so the order of the arguments
// matters.
std::vector<const char*> sharedFields(const DeviceRecord& checked, const DeviceRecord& other) {
    const CardType* card = cardOf(checked);
    std::vector<const char*> shared;
    if (portNameBytes(other) == portNameBytes(checked)) shared.push_back("name");
    if (other.ioPortAddress == checked.ioPortAddress) shared.push_back("port address");
    if (card != nullptr && card->hasResetAddress() && other.ResetPortAddress == checked.ResetPortAddress)
        shared.push_back("reset address");
    return shared;
}

int32_t DeviceTable::IsDeviceUnique(int32_t index) const {
    for (int32_t i = 0; i < m_nDeviceCount; ++i)
        if (i != index && duplicates(m_Devices[index], m_Devices[i])) return 0;
    return 1;
}

int32_t DeviceTable::IsAddressUnique(int32_t value, const DeviceAttribute& attribute) const {
    if (!attribute.mustBeUnique()) return 1;
    for (int32_t i = 0; i < m_nDeviceCount; ++i)
        if (m_Devices[i].*attribute.field == value) return 0;
    return 1;
}

int32_t DeviceTable::CountControllersOnPort(const std::string& portName) {
    const std::unique_ptr<RegistryKey> controllers = registry_.OpenRegistryKey(kControllersKey);
    if (!controllers) return 0;
    int32_t matches = 0;
    std::string name;
    for (int n = 0; controllers->subKeyName(n, name); ++n) {
        const std::unique_ptr<RegistryKey> controller = registry_.OpenRegistryKey(kControllersKey + "\\" + name);
        if (!controller) continue;
        char buffer[kPortNameValueBuffer] = {};
        const int64_t length = controller->readValue("Port Name", buffer, sizeof buffer);
        // A missing value, or one longer than the buffer holds, names no port.
        if (length < 0 || length >= static_cast<int64_t>(kPortNameValueBuffer)) continue;
        // The value stops at its first NUL, so a stored COM3 followed by a NUL and more bytes
        // still matches COM3.
        const std::string text(buffer, strnlen(buffer, static_cast<std::size_t>(length)));
        if (text == portName) ++matches;
    }
    return matches;
}

int16_t DeviceTable::AddDevice(int32_t entry) { return store_.AddDevice(m_Devices[entry]); }

int16_t DeviceTable::ReplaceDevice(int32_t index) { return store_.ReplaceDevice(index, m_Devices[index]); }

int16_t DeviceTable::DeleteDevice(int32_t index) { return store_.DeleteDevice(index); }

int16_t DeviceTable::SetAttribute(int32_t index, const DeviceAttribute& attribute, int32_t value) {
    const int16_t status = store_.SetDeviceAttribute(index, attribute.storeKey, value);
    // A failed store call leaves the table's copy as it was.
    if (status == VELMARCOM_OK) m_Devices[index].*attribute.field = value;
    return status;
}

}  // namespace velmar::port
