/*
 * Checks and reads a file given as input, and reports every refusal as cannotReadPrefix(path)
 * followed by a reason. checkInputFile refuses a path that stat cannot see, a folder, or a file
 * that access will not let be read. readInputFile runs that check first, then opens the file
 * without blocking, switches it back to blocking reads, and appends 64 KiB chunks until the end of
 * the file. It gives up and clears the text once the text grows past `limit`.
 */
#include <velmar/tools/input_file.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmar::tools {
namespace {

// The message for a failed system call: the prefix for the path, then the words strerror gives for
// `error`.
std::string because(const std::string& path, int error) { return cannotReadPrefix(path) + std::strerror(error); }

}  // namespace

bool checkInputFile(const std::string& path, std::string& error) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = because(path, errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = cannotReadPrefix(path) + "it is a folder";
        return false;
    }
    // access tests read permission on its own, since stat succeeds on a file that cannot be read.
    if (::access(path.c_str(), R_OK) != 0) {
        error = because(path, errno);
        return false;
    }
    return true;
}

bool readInputFile(const std::string& path, std::string& text, std::string& error, std::size_t limit) {
    text.clear();
    if (!checkInputFile(path, error)) return false;
    // Opened without waiting for a writer (a named pipe nobody writes to reads as empty), then
    // read as it comes: a pipe (`<(...)`) to its end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = because(path, errno);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
            // The text may reach exactly `limit` bytes. One byte more fails: with limit 10, a
            // chunk that brings the total to 11 clears the text and closes the file.
            if (text.size() <= limit) continue;
            ::close(fd);
            text.clear();
            error = cannotReadPrefix(path) + "it is larger than " + std::to_string(limit) + " bytes";
            return false;
        }
        if (n < 0 && errno == EINTR) continue;
        // errno is saved before close, which can change it.
        const int readError = errno;
        ::close(fd);
        // A read that returns 0 is the end of the file, so everything read so far is the result.
        if (n == 0) return true;
        error = because(path, readError);
        return false;
    }
}

}  // namespace velmar::tools
