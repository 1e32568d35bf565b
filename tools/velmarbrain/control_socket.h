// The brain's control socket (velmarbrain --control PATH): a local stream socket of mode 600
// that takes connections from processes of this user only, and passes each line a client
// sends to a handler whose answer goes back on the same connection, in order. Everything is
// non-blocking and bounded, so a slow or rogue client never holds up the brain's line: it is
// read from only while what it was sent drains, and one that sends a line longer than
// kMaxRequestBytes is told so and dropped.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velmarbrain {

class ControlSocket {
public:
    using Handler = std::function<std::string(std::string_view line)>;

    ControlSocket() = default;
    ~ControlSocket() { close(); }
    ControlSocket(const ControlSocket&) = delete;
    ControlSocket& operator=(const ControlSocket&) = delete;

    // Listens at `path`. A socket of this user that nobody listens at any more is replaced;
    // anything else at `path` (a file, a folder, a link, another user's socket, a live
    // socket) is refused and left as it is. False, with the reason, when it cannot listen.
    bool open(const std::string& path, std::string& error);
    // Closes every connection and removes the socket, when it is still the one made.
    void close();

    // Appends the descriptors to poll; then serve() takes the same vector back, with the
    // entries from `first` on being those appended.
    void addPollFds(std::vector<pollfd>& fds) const;
    void serve(const std::vector<pollfd>& fds, std::size_t first, const Handler& handler);

    // Connections refused for coming from another user.
    std::size_t refused() const { return refused_; }

private:
    struct Client {
        int fd = -1;
        std::string in;   // bytes of requests not yet answered
        std::string out;  // answers not yet sent
        bool ending = false;  // close once `out` is sent: the client ended or was dropped
    };
    void accept();
    void read(Client& client);
    void answerLines(Client& client, const Handler& handler);
    void write(Client& client);

    int listen_ = -1;
    std::string path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::vector<Client> clients_;
    std::size_t refused_ = 0;
};

}  // namespace velmarbrain
