// The registry under the local machine, as the controller check needs it: open (or
// create) a key by its path, name its sub-keys one by one, read one of its values.
//
// On Linux the hive is a folder tree: VELMAR_REGISTRY, else $XDG_DATA_HOME/velmar/registry.
// A key is a folder, a value a file named after it that holds the value's bytes (a final
// line feed, as an editor leaves it, is not part of the value). Key names that could leave
// their folder ("..", ".", an empty name, a "/") and symbolic links are never followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velmar::port {

class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    // The name of sub-key `n` (from 0, sorted by name); false when there is none.
    virtual bool subKeyName(int n, std::string& name) = 0;
    // Reads value `name` into `buffer` (never more than `size` bytes) and gives the
    // value's whole length, or -1 when the key has no such value.
    virtual int64_t readValue(const std::string& name, char* buffer, std::size_t size) = 0;
};

class Registry {
public:
    virtual ~Registry() = default;
    // Opens the key at `path` ("SOFTWARE\Velmar\Controllers"), making what is missing;
    // null when it cannot. The key is closed when the object goes.
    virtual std::unique_ptr<RegistryKey> OpenRegistryKey(const std::string& path) = 0;
};

// The folder tree of the local machine.
Registry& localMachine();

}  // namespace velmar::port
