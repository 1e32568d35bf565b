// The device table's rules and the card types, with a store and a registry in memory:
// no widgets.
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <velmar/devices/card_types.h>
#include <velmar/devices/device_table.h>

namespace velmar::port {
namespace {

// The record is value-initialised and at most sizeof PortName - 1 bytes are copied, so the name
// always ends in a NUL; portCount defaults to 8.
DeviceRecord device(int32_t cardType, const char* name, int32_t port, int32_t portCount = 8, int32_t reset = 0) {
    DeviceRecord record{};
    record.CardType = cardType;
    std::strncpy(record.PortName, name, sizeof record.PortName - 1);
    record.ioPortAddress = port;
    record.ioPortCount = portCount;
    record.ResetPortAddress = reset;
    return record;
}

// A port store in memory that fails on request.
class MemoryStore final : public PortStore {
public:
    int16_t GetDevice(int32_t index, DeviceRecord* record) override {
        // The failing index is checked before the range, so one read in the middle of the list can
        // fail while the end still reports NO_DEVICE.
        if (index == failGetAt) return VELMARCOM_READ_FAILED;
        if (index < 0 || index >= static_cast<int32_t>(devices.size())) return VELMARCOM_NO_DEVICE;
        *record = devices[static_cast<std::size_t>(index)];
        return VELMARCOM_OK;
    }
    int16_t AddDevice(const DeviceRecord& record) override {
        if (failChanges) return VELMARCOM_WRITE_FAILED;
        devices.push_back(record);
        return VELMARCOM_OK;
    }
    int16_t DeleteDevice(int32_t index) override {
        if (failChanges) return VELMARCOM_WRITE_FAILED;
        devices.erase(devices.begin() + index);
        return VELMARCOM_OK;
    }
    int16_t ReplaceDevice(int32_t index, const DeviceRecord& record) override {
        if (failChanges) return VELMARCOM_WRITE_FAILED;
        // The replacement moves to the end, so after replacing device 0 of two it is found at
        // index 1.
        devices.erase(devices.begin() + index);
        devices.push_back(record);
        return VELMARCOM_OK;
    }
    int16_t SetDeviceAttribute(int32_t index, const char* key, int32_t value) override {
        if (failChanges) return VELMARCOM_WRITE_FAILED;
        // Finds the attribute by its store key and writes through the same member pointer
        // DeviceTable::SetAttribute uses.
        for (const DeviceAttribute& attribute : kDeviceAttributes)
            if (std::strcmp(attribute.storeKey, key) == 0) devices[static_cast<std::size_t>(index)].*attribute.field = value;
        return VELMARCOM_OK;
    }
    // A fixed message that the tests compare LastError with.
    std::string LastError() override { return "no room"; }

    std::vector<DeviceRecord> devices;
    int32_t failGetAt = -1;
    bool failChanges = false;
};

// Controllers in memory: key name to the bytes of its "Port Name" value (none: no value).
class MemoryRegistry final : public Registry {
public:
    std::map<std::string, std::optional<std::string>> controllers;

    std::unique_ptr<RegistryKey> OpenRegistryKey(const std::string& path) override {
        const std::string root = "SOFTWARE\\Velmar\\Controllers";
        // Only the Controllers key and its direct children open; a child's value_ points into the
        // map, and it is null for the Controllers key itself.
        if (path == root) return std::make_unique<Key>(this, nullptr);
        const auto found = controllers.find(path.substr(root.size() + 1));
        if (path.rfind(root + "\\", 0) != 0 || found == controllers.end()) return nullptr;
        return std::make_unique<Key>(this, &found->second);
    }

private:
    class Key final : public RegistryKey {
    public:
        Key(MemoryRegistry* registry, const std::optional<std::string>* value) : registry_(registry), value_(value) {}
        bool subKeyName(int n, std::string& name) override {
            // Only the Controllers key has subkeys, listed in the map's sorted order; a controller
            // key has none.
            if (value_ != nullptr || n >= static_cast<int>(registry_->controllers.size())) return false;
            name = std::next(registry_->controllers.begin(), n)->first;
            return true;
        }
        int64_t readValue(const std::string& name, char* buffer, std::size_t size) override {
            if (value_ == nullptr || !*value_ || name != "Port Name") return -1;
            // Copies what fits and returns the whole length, like FolderKey, so an overlong value
            // shows as too long.
            std::memcpy(buffer, (*value_)->data(), std::min(size, (*value_)->size()));
            return static_cast<int64_t>((*value_)->size());
        }

    private:
        MemoryRegistry* registry_;
        const std::optional<std::string>* value_;
    };
};

class DeviceTableTest : public testing::Test {
protected:
    MemoryStore store;
    MemoryRegistry registry;
    // Declared after store and registry, so both exist when the table is built from them.
    DeviceTable table{store, registry};

    void load(std::vector<DeviceRecord> devices) {
        store.devices = std::move(devices);
        // An ASSERT in a helper returns only from the helper; the test goes on but is marked
        // failed.
        ASSERT_EQ(table.Reload().status, VELMARCOM_OK);
    }
};

// Each case loads a table and checks a new device in the slot past it. Names compare byte for
// byte, so MAIN differs from Main. Reset addresses clash for the TQ2 and the TQ9, which are told
// apart by port count, but not for the TQ3.
TEST_F(DeviceTableTest, DuplicateDevices) {
    const DeviceRecord arcnetWithReset = device(kArcnetCard, "Arc", 0x300, 9, 0x3E0);
    const struct {
        const char* what;
        std::vector<DeviceRecord> devices;
        DeviceRecord checked;
        bool unique;
    } cases[] = {
        {"an empty table", {}, device(kTq3Card, "A", 0x340), true},
        {"the same name", {device(kTq3Card, "Main", 0x340)}, device(kTq3Card, "Main", 0x348), false},
        {"a name in other case", {device(kTq3Card, "Main", 0x340)}, device(kTq3Card, "MAIN", 0x348), true},
        {"the same port address", {device(kTq3Card, "A", 0x340)}, device(kTq7Card, "B", 0x340), false},
        {"a TQ2 on an ARCNET's reset field", {arcnetWithReset}, device(kTq2OrTq9Card, "T2", 0x180, 64, 0x3E0), false},
        {"a TQ9 on an ARCNET's reset field", {arcnetWithReset}, device(kTq2OrTq9Card, "T9", 0x2A0, 6, 0x3E0), false},
        {"a TQ3 whose reset field matches", {arcnetWithReset}, device(kTq3Card, "T3", 0x348, 8, 0x3E0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.devices);
        table.m_Devices[table.m_nDeviceCount] = c.checked;  // the entry a new device is edited in
        EXPECT_EQ(table.IsDeviceUnique(table.m_nDeviceCount) != 0, c.unique);
    }
    // A device is not compared with itself.
    load({device(kTq3Card, "A", 0x340), device(kTq2OrTq9Card, "T2", 0x180, 64, 0xE0)});
    // The two differ in name, port address and reset address, so only a self-comparison could fail
    // them.
    EXPECT_NE(table.IsDeviceUnique(0), 0);
    EXPECT_NE(table.IsDeviceUnique(1), 0);
}

TEST_F(DeviceTableTest, OnlyAddressesThatMustBeUniqueAreRefusedWhenTaken) {
    DeviceRecord taken = device(kArcnetCard, "Arc", 0x300, 9, 0x3E0);
    taken.MemoryAddress = 0xD0000;
    taken.MemoryCount = 2048;
    taken.ResetPortCount = 1;
    load({taken});
    for (const DeviceAttribute& attribute : kDeviceAttributes) {
        SCOPED_TRACE(attribute.label);
        // Only attributes 1 and 5 must be unique: for them the taken value is refused, for all
        // others it is accepted, and the value one higher is accepted by every attribute.
        const bool mustBeUnique = attribute.number == 1 || attribute.number == 5;
        EXPECT_EQ(attribute.mustBeUnique(), mustBeUnique);
        EXPECT_EQ(table.IsAddressUnique(taken.*attribute.field, attribute) != 0, !mustBeUnique);
        EXPECT_NE(table.IsAddressUnique(taken.*attribute.field + 1, attribute), 0);
    }
}

TEST_F(DeviceTableTest, ReloadReadsAtMostTheTableAndStopsAtAFailure) {
    // kMaxDevices + 1 fills the table and leaves one record for the probe past it to find.
    for (int count : {0, 3, kMaxDevices, kMaxDevices + 1}) {
        SCOPED_TRACE(count);
        store.devices.clear();
        for (int i = 0; i < count; ++i) store.devices.push_back(device(kTq3Card, "D", 0x200 + i));
        const DeviceTable::Reading reading = table.Reload();
        EXPECT_EQ(reading.status, VELMARCOM_OK);
        EXPECT_EQ(table.m_nDeviceCount, std::min(count, kMaxDevices));
        EXPECT_EQ(reading.storeHoldsMore, count > kMaxDevices);
        for (int32_t i = 0; i < table.m_nDeviceCount; ++i) EXPECT_EQ(table.m_Devices[i].DeviceIndex, i);
    }
    // A failure at index 2 returns its status, with the two devices before it kept.
    store.failGetAt = 2;
    const DeviceTable::Reading reading = table.Reload();
    EXPECT_EQ(reading.status, VELMARCOM_READ_FAILED);
    EXPECT_EQ(table.m_nDeviceCount, 2);
}

TEST_F(DeviceTableTest, ChangesGoToTheStoreAndAFailedSetLeavesTheTable) {
    load({device(kTq3Card, "A", 0x340), device(kTq3Card, "B", 0x348)});
    table.m_Devices[0].ioPortAddress = 0x2E8;
    // The edited local copy is what ReplaceDevice sends.
    ASSERT_EQ(table.ReplaceDevice(0), VELMARCOM_OK);
    ASSERT_EQ(store.devices.size(), 2u);
    EXPECT_STREQ(store.devices[1].PortName, "A");
    EXPECT_EQ(store.devices[1].ioPortAddress, 0x2E8);

    // Reloaded because the replace changed the store's order.
    load(store.devices);
    store.failChanges = true;
    // attribute(2) writes ioPortCount, as the checks below show; a failed store call leaves the
    // table's 8.
    EXPECT_EQ(table.SetAttribute(0, attribute(2), 4), VELMARCOM_WRITE_FAILED);
    EXPECT_EQ(table.m_Devices[0].ioPortCount, 8);
    EXPECT_EQ(table.LastError(), "no room");
    store.failChanges = false;
    EXPECT_EQ(table.SetAttribute(0, attribute(2), 4), VELMARCOM_OK);
    EXPECT_EQ(table.m_Devices[0].ioPortCount, 4);
    EXPECT_EQ(store.devices[0].ioPortCount, 4);
}

TEST_F(DeviceTableTest, ControllersOnAPortAreCountedByTheWholeName) {
    // A port name as long as the value buffer takes (255 characters and its NUL).
    const std::string longName = "COM3" + std::string(251, 'x');
    registry.controllers = {
        {"exact", std::string("COM3")},
        {"exact with a NUL", std::string("COM3\0tail", 9)},
        {"other case", std::string("com3")},
        {"trailing blank", std::string("COM3 ")},
        {"no port name", std::nullopt},
        {"the long name", longName},
        // The long name and more: the same in all the buffer holds, yet another name.
        {"too long for the buffer", longName + std::string(45, 'y')},
    };
    // Two controllers match COM3: the exact value and the one that continues after a NUL. The
    // other case and the trailing blank differ, and a missing value counts as none.
    EXPECT_EQ(table.CountControllersOnPort("COM3"), 2);
    // The long name's 255 bytes fit the 256-byte buffer; the 300-byte value does not and is
    // skipped, though its first bytes match.
    EXPECT_EQ(table.CountControllersOnPort(longName), 1);
    // IsPortFree is expected to be false while any controller names the port, and true once none
    // does.
    EXPECT_FALSE(table.IsPortFree("COM3"));
    EXPECT_TRUE(table.IsPortFree("COM4"));
    registry.controllers.clear();
    EXPECT_TRUE(table.IsPortFree("COM3"));
}

// Cases for cardOf: a code's entries are told apart by port count. Code kTq2OrTq9Card gives TQ2
// for 64 and TQ9 for 6. An unlisted count such as 7 falls back to the code's first entry, as 4
// does for ARCNET.
TEST(CardTypesTest, ARecordsCardFollowsItsCodeAndPortCount) {
    const struct {
        int32_t code;
        int32_t portCount;
        const char* card;  // null: none
    } cases[] = {
        {kArcnetCard, 9, "ARCNET"}, {kArcnetCard, 4, "ARCNET"}, {kTq3Card, 8, "TQ3"},
        {kTq2OrTq9Card, 64, "TQ2"}, {kTq2OrTq9Card, 6, "TQ9"},  {kTq2OrTq9Card, 7, "TQ2"},
        {kTq7Card, 8, "TQ7"},       {kTq9DialogCard, 6, nullptr}, {99, 8, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << "/" << c.portCount);
        // kTq9DialogCard and 99 are expected to find nothing.
        const CardType* card = cardOf(device(c.code, "X", 0x300, c.portCount));
        if (c.card == nullptr) {
            EXPECT_EQ(card, nullptr);
            continue;
        }
        ASSERT_NE(card, nullptr);
        EXPECT_STREQ(card->name, c.card);
    }
    // Every card type is one choice of the device dialog, and the only one under its code.
    for (const CardType& card : kCardTypes) EXPECT_EQ(cardOfDialogCode(card.dialogCode), &card);
}

}  // namespace
}  // namespace velmar::port
