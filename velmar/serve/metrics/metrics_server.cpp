#include "metrics_server.h"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <httplib.h>

namespace velmar::serve {
namespace {

constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";
// Connections the kernel holds for the workers.
constexpr int kBacklog = 16;
// After its answer, what a client still sends is read and dropped, up to this much and for
// at most this long, before the connection is closed.
constexpr std::size_t kDrainBytes = 64 * 1024;
constexpr auto kDrainTime = std::chrono::seconds(1);

std::string numericName(const sockaddr* address, socklen_t length, int& port) {
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(address, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    port = std::atoi(service);
    return host;
}

using Clock = std::chrono::steady_clock;

// One accepted connection, read through a buffer. Its reads fail once the read deadline
// has passed (a client that sends no request soon holds no worker for long), its writes
// once the connection's deadline has; both at once when the server's wake-up descriptor
// is set.
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(int fd, int wake, Clock::time_point readDeadline, Clock::time_point deadline)
        : fd_(fd), wake_(wake), readDeadline_(std::min(readDeadline, deadline)), deadline_(deadline) {}

    bool is_readable() const override { return begin_ < end_ || wait(POLLIN, readDeadline_); }
    bool is_writable() const override { return wait(POLLOUT, deadline_); }

    ssize_t read(char* ptr, size_t size) override {
        if (begin_ == end_) {
            if (!wait(POLLIN, readDeadline_)) return -1;
            const ssize_t n = ::recv(fd_, buffer_, sizeof buffer_, 0);
            if (n <= 0) return n;
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_ + begin_, n);
        begin_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        std::size_t written = 0;
        while (written < size) {
            if (!wait(POLLOUT, deadline_)) return -1;
            const ssize_t n = ::send(fd_, ptr + written, size - written, MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
            if (n > 0) written += static_cast<std::size_t>(n);
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            ip = numericName(reinterpret_cast<sockaddr*>(&address), length, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            ip = numericName(reinterpret_cast<sockaddr*>(&address), length, port);
    }

    socket_t socket() const override { return fd_; }

    // Reads and drops what the client sends until it closes, briefly.
    void drain() {
        readDeadline_ = std::min(deadline_, Clock::now() + kDrainTime);
        char sink[4096];
        std::size_t dropped = 0;
        for (ssize_t n; dropped < kDrainBytes && (n = read(sink, sizeof sink)) > 0;) dropped += static_cast<std::size_t>(n);
    }

private:
    // Whether the connection is ready for `events` (or failed, which the next call tells)
    // before `deadline`, with the server still running.
    bool wait(short events, Clock::time_point deadline) const {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd fds[2] = {{fd_, events, 0}, {wake_, POLLIN, 0}};
            const int ready = ::poll(fds, 2, static_cast<int>(std::max<int64_t>(left.count(), 0)));
            if (ready < 0 && errno == EINTR) continue;
            return ready > 0 && fds[1].revents == 0 && fds[0].revents != 0;
        }
    }

    int fd_;
    int wake_;
    Clock::time_point readDeadline_;
    Clock::time_point deadline_;
    char buffer_[4096];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

const char* reason(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Error";
    }
}

}  // namespace

// cpp-httplib's request reading, routing and answer writing, on connections of ours.
class MetricsServer::Handler : public httplib::Server {
public:
    explicit Handler(Render render) {
        set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
            if (request.method == "GET" || request.method == "HEAD") return HandlerResponse::Unhandled;
            response.status = 405;
            response.set_header("Allow", "GET, HEAD");
            response.set_content("405 Method Not Allowed: only GET and HEAD\n", "text/plain; charset=utf-8");
            return HandlerResponse::Handled;
        });
        Get("/metrics", [render = std::move(render)](const httplib::Request&, httplib::Response& response) {
            response.set_content(render(), kMetricsType);
        });
        Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<!DOCTYPE html><title>velmar serve</title><p>The metrics are at "
                                 "<a href=\"/metrics\">/metrics</a>.</p>\n",
                                 "text/html; charset=utf-8");
        });
        set_error_handler([](const httplib::Request&, httplib::Response& response) {
            if (response.body.empty())
                response.set_content(std::to_string(response.status) + ' ' + reason(response.status) + '\n',
                                     "text/plain; charset=utf-8");
        });
    }
    using Server::process_request;
};

std::unique_ptr<MetricsServer> MetricsServer::start(const ListenAddress& address, Render render, std::string& error,
                                                    Limits limits) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(address.port);
    if (const int rc = ::getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        error = "the host \"" + address.host + "\" cannot be found: " + ::gai_strerror(rc);
        return nullptr;
    }
    std::unique_ptr<MetricsServer> server(new MetricsServer);
    int failure = 0;
    for (const addrinfo* a = found; a != nullptr && server->listener_ < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            failure = errno;
            continue;
        }
        // A restart may listen again while the last run's connections linger.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, kBacklog) != 0) {
            failure = errno;
            ::close(fd);
            continue;
        }
        server->listener_ = fd;
    }
    ::freeaddrinfo(found);
    if (server->listener_ < 0) {
        error = std::string("cannot listen there: ") + std::strerror(failure);
        return nullptr;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    int port = 0;
    if (::getsockname(server->listener_, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
        server->host_ = numericName(reinterpret_cast<sockaddr*>(&bound), length, port);
    server->port_ = static_cast<uint16_t>(port);
    server->wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (server->wake_ < 0) {
        error = std::string("cannot serve: ") + std::strerror(errno);
        return nullptr;
    }
    server->limits_ = limits;
    server->handler_ = std::make_unique<Handler>(std::move(render));
    for (std::size_t i = 0; i < std::max<std::size_t>(limits.workers, 1); ++i)
        server->workers_.emplace_back([s = server.get()] { s->work(); });
    return server;
}

MetricsServer::~MetricsServer() {
    stop();
    if (listener_ >= 0) ::close(listener_);
    if (wake_ >= 0) ::close(wake_);
}

void MetricsServer::stop() {
    if (workers_.empty()) return;
    const uint64_t one = 1;
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
}

std::string MetricsServer::url() const { return "http://" + listenAddressText(host_, port_) + "/metrics"; }

void MetricsServer::work() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if (fds[0].revents == 0) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection >= 0) {
            serve(connection);
        } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // Out of descriptors or memory: the connection waits in the queue; look again later.
            pollfd wake{wake_, POLLIN, 0};
            ::poll(&wake, 1, 100);
        }
        // Otherwise another worker took the connection, or it went before it was accepted.
    }
}

void MetricsServer::serve(int connection) {
    const Clock::time_point accepted = Clock::now();
    ConnectionStream stream(connection, wake_, accepted + std::chrono::milliseconds(limits_.requestTimeoutMs),
                            accepted + std::chrono::milliseconds(limits_.connectionTimeoutMs));
    bool closed = false;
    handler_->process_request(stream, true, closed, {});
    // Closing with the client's bytes unread would reset the connection, and the answer could
    // be lost on its way: tell the end first, then read what the client still sends.
    ::shutdown(connection, SHUT_WR);
    stream.drain();
    ::close(connection);
}

}  // namespace velmar::serve
