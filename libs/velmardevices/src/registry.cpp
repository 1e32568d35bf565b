/*
 * Emulates a registry on the file system: a key is a folder below a root from VELMAR_REGISTRY or
 * else the XDG data home, a subkey is a subfolder, and a value is a regular file holding the
 * value's bytes. OpenRegistryKey walks a backslash-separated path from the root, creating missing
 * folders and opening each one inside the one before by descriptor. It then hands the last
 * descriptor to a FolderKey, which closes it when destroyed. FolderKey lists its subkeys once,
 * sorted, and reads values with pread.
 */
#include <velmar/devices/registry.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "xdg_folders.h"

namespace velmar::port {
namespace {

std::string rootFolder() {
    const std::string root = velmar::xdg::environment("VELMAR_REGISTRY");
    // An empty result leaves no root, and every OpenRegistryKey call then returns null.
    if (!root.empty()) return root;
    const std::string dataHome = velmar::xdg::dataHome();
    return dataHome.empty() ? std::string() : dataHome + "/velmar/registry";
}

// A key or value name that stays in its folder, and that a key path can carry (the
// path's separator is a backslash).
bool safeName(const std::string& name) {
    // The three-character set includes the NUL, so a name with an embedded NUL is refused along
    // with slashes and backslashes.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// A key: an open folder.
class FolderKey final : public RegistryKey {
public:
    explicit FolderKey(int fd) : fd_(fd) {}
    ~FolderKey() override { ::close(fd_); }
    FolderKey(const FolderKey&) = delete;
    FolderKey& operator=(const FolderKey&) = delete;

    bool subKeyName(int n, std::string& name) override {
        // The list is built once; folders added later are not seen by this key.
        if (!listed_) list();
        if (n < 0 || static_cast<std::size_t>(n) >= subKeys_.size()) return false;
        name = subKeys_[static_cast<std::size_t>(n)];
        return true;
    }

    int64_t readValue(const std::string& name, char* buffer, std::size_t size) override {
        if (!safeName(name)) return -1;
        // O_NOFOLLOW refuses a link and O_NONBLOCK keeps a FIFO from blocking the open; fstat then
        // accepts only a regular file.
        const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return -1;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return -1;
        }
        // Only what fits in the buffer is read; the length is the whole value's.
        int64_t length = info.st_size;
        if (length > 0) {
            char last = 0;
            // One trailing newline is dropped, so a file holding COM3 and a line end reads as the
            // 4 bytes COM3.
            if (::pread(fd, &last, 1, length - 1) == 1 && last == '\n') --length;  // a text file's line end
        }
        const std::size_t wanted = std::min(size, static_cast<std::size_t>(length));
        std::size_t got = 0;
        while (got < wanted) {
            const ssize_t n = ::pread(fd, buffer + got, wanted - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
        // A short read returns the bytes it got; otherwise it returns the whole length, which may
        // exceed size and so shows the caller that the value was cut.
        return got < wanted ? static_cast<int64_t>(got) : length;
    }

private:
    void list() {
        listed_ = true;
        // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate
        // keeps fd_ open.
        const int copy = ::dup(fd_);
        if (copy < 0) return;
        DIR* dir = ::fdopendir(copy);
        if (dir == nullptr) {
            ::close(copy);
            return;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            struct stat info {};
            // Only real folders are keys; a link is not followed.
            if (safeName(name) && ::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(info.st_mode))
                subKeys_.push_back(name);
        }
        ::closedir(dir);
        // Sorting gives each subkey a stable index n across calls.
        std::sort(subKeys_.begin(), subKeys_.end());
    }

    int fd_;
    bool listed_ = false;
    std::vector<std::string> subKeys_;
};

class FolderRegistry final : public Registry {
public:
    std::unique_ptr<RegistryKey> OpenRegistryKey(const std::string& path) override {
        const std::string root = rootFolder();
        if (root.empty()) return nullptr;
        std::error_code ec;
        // A failure here is ignored; the open below then fails if the root is missing.
        std::filesystem::create_directories(root, ec);
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return nullptr;

        // Key by key, from the hive down, each one opened inside the one before.
        std::size_t from = 0;
        while (from <= path.size()) {
            const std::size_t end = std::min(path.find('\\', from), path.size());
            const std::string name = path.substr(from, end - from);
            from = end + 1;
            // An empty path opens the root itself; an empty name elsewhere, as from a doubled
            // backslash, fails safeName.
            if (name.empty() && end == path.size()) break;  // a trailing separator
            if (!safeName(name)) {
                ::close(fd);
                return nullptr;
            }
            if (::mkdirat(fd, name.c_str(), 0700) != 0 && errno != EEXIST) {
                ::close(fd);
                return nullptr;
            }
            const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(fd);
            if (next < 0) return nullptr;
            fd = next;
        }
        return std::make_unique<FolderKey>(fd);
    }
};

}  // namespace

Registry& localMachine() {
    static FolderRegistry registry;
    return registry;
}

}  // namespace velmar::port
