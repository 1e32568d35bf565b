// The registry's folder tree: keys opened or made, sub-keys in order, values read within
// their buffer, and names that would leave the tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>

#include <velmar/devices/registry.h>
#include "temp_folder.h"

namespace velmar::port {
namespace {

namespace fs = std::filesystem;

// The fields are built in declaration order: folder first, then root inside it, then env from
// root. Reordering them would read root before it is set.
class RegistryTest : public testing::Test {
protected:
    // Writes a value as a file named after it inside the key's folder. Binary mode keeps bytes
    // such as "\n" exactly as given.
    void writeValue(const std::string& key, const std::string& value, const std::string& bytes) {
        fs::create_directories(root / key);
        std::ofstream(root / key / value, std::ios::binary) << bytes;
    }

    velmar::test::TempFolder folder;
    fs::path root = folder.path() / "registry";
    velmar::test::ScopedEnv env{"VELMAR_REGISTRY", root.string()};
};

TEST_F(RegistryTest, OpeningAKeyMakesWhatIsMissing) {
    const auto key = localMachine().OpenRegistryKey("SOFTWARE\\Velmar\\Controllers");
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(fs::is_directory(root / "SOFTWARE" / "Velmar" / "Controllers"));
    std::string name;
    // A freshly made key has no sub-keys, so index 0 already returns false.
    EXPECT_FALSE(key->subKeyName(0, name));
}

TEST_F(RegistryTest, SubKeysAreRealFoldersInNameOrder) {
    // On POSIX "a\\b" is one folder whose name holds a backslash. The expected list leaves it out,
    // along with the file "a value" and the symlink "link".
    for (const char* controller : {"b", "a", "C", "a\\b"}) fs::create_directories(root / "K" / controller);
    std::ofstream(root / "K" / "a value") << "x";
    fs::create_directories(folder.path() / "outside");
    fs::create_directory_symlink(folder.path() / "outside", root / "K" / "link");
    const auto key = localMachine().OpenRegistryKey("K");
    ASSERT_NE(key, nullptr);
    std::vector<std::string> names;
    std::string name;
    for (int n = 0; key->subKeyName(n, name); ++n) names.push_back(name);
    // Byte order puts "C" (0x43) before "a" (0x61).
    EXPECT_EQ(names, (std::vector<std::string>{"C", "a", "b"}));
}

TEST_F(RegistryTest, ValuesAreReadWithinTheBuffer) {
    writeValue("K", "Port Name", "COM1");
    writeValue("K", "With line end", "COM2\n");
    writeValue("K", "Long", std::string(300, 'L'));
    writeValue("K", "Huge", "");
    // 1 << 40 bytes that read back as zeros. readValue must report the full size without copying
    // it, and the text is empty because the first byte is zero.
    fs::resize_file(root / "K" / "Huge", int64_t{1} << 40);  // sparse: nothing is written
    const auto key = localMachine().OpenRegistryKey("K");
    ASSERT_NE(key, nullptr);
    const struct {
        const char* value;
        int64_t length;
        std::string text;
    } cases[] = {
        {"Port Name", 4, "COM1"},
        {"With line end", 4, "COM2"},
        {"Long", 300, std::string(16, 'L')},
        {"Huge", int64_t{1} << 40, ""},
        {"Missing", -1, ""},
        {"../K/Port Name", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // 16 bytes are offered to readValue, and a '#' sentinel at index 16 must survive every
        // case. "Long" reports 300 but fills exactly 16 bytes. "With line end" reports 4, so the
        // trailing newline is not counted.
        char buffer[16 + 1];
        std::memset(buffer, 0, sizeof buffer);
        buffer[16] = '#';
        EXPECT_EQ(key->readValue(c.value, buffer, 16), c.length);
        // strnlen is bounded at 16 because a full buffer, as for "Long", has no terminator.
        EXPECT_EQ(std::string(buffer, strnlen(buffer, 16)), c.text);
        EXPECT_EQ(buffer[16], '#');
    }
}

TEST_F(RegistryTest, NamesThatWouldLeaveTheTreeAreRefused) {
    fs::create_directories(folder.path() / "outside" / "secret");
    fs::create_directories(root / "K");
    fs::create_directory_symlink(folder.path() / "outside", root / "K" / "link");
    // In order, these are: ".." climbing out, a symlink, a path through a symlink, ".", an empty
    // component, and a forward slash. Each must give nullptr.
    for (const char* path : {"K\\..\\..\\outside", "K\\link", "K\\link\\secret", "K\\.", "K\\\\x", "K/x"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(localMachine().OpenRegistryKey(path), nullptr);
    }
    // Refusing must not create folders either, whether beside the tree or through the link.
    EXPECT_FALSE(fs::exists(folder.path() / "x"));
    EXPECT_FALSE(fs::exists(folder.path() / "outside" / "secret" / "x"));
}

}  // namespace
}  // namespace velmar::port
