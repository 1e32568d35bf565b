// A real mosquitto broker for a test: listening on a free port on the loopback address,
// and on a second one with TLS when asked, its configuration, persistence and log in the
// test's folder. Stopped and started again on the same ports to play a broker outage.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "background_program.h"

namespace velmar::test {

inline constexpr const char* kMosquitto = "/usr/sbin/mosquitto";

inline bool haveMosquitto() { return ::access(kMosquitto, X_OK) == 0; }

// A listener with TLS: the broker's certificate and key, and the authority that client
// certificates are checked with; `requireCertificate`: a client without one is refused.
struct TlsListener {
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    bool requireCertificate = false;
};

class MosquittoBroker {
public:
    // `extra`: more lines of configuration (a password file, ...). `tls`: a second listener,
    // with TLS, beside the plain one.
    MosquittoBroker(std::string folder, std::string extra = "allow_anonymous true\n",
                    std::optional<TlsListener> tls = std::nullopt)
        : folder_(std::move(folder)), port_(freePort()) {
        while (tls && (tlsPort_ == 0 || tlsPort_ == port_)) tlsPort_ = freePort();
        std::ofstream conf(folder_ + "/mosquitto.conf");
        conf << "listener " << port_ << " 127.0.0.1\n"
             << "persistence true\npersistence_location " << folder_ << "/\n"
             << "log_dest stderr\nlog_type all\n"
             // What waits for a subscriber's session while it is away is not cut at 1000.
             << "max_queued_messages 0\n"
             // Started by root it would become the user "mosquitto", who cannot read the
             // test's folder.
             << (::geteuid() == 0 ? "user root\n" : "") << extra;
        // The listener's own settings follow its line.
        if (tls)
            conf << "listener " << tlsPort_ << " 127.0.0.1\n"
                 << "cafile " << tls->caFile << "\ncertfile " << tls->certFile << "\nkeyfile " << tls->keyFile << "\n"
                 << "require_certificate " << (tls->requireCertificate ? "true" : "false") << "\n";
    }

    // Starts it and waits (at most a minute) until it takes connections.
    bool start() {
        program_ = std::make_unique<BackgroundProgram>(
            std::vector<std::string>{kMosquitto, "-c", folder_ + "/mosquitto.conf"}, folder_,
            "mosquitto" + std::to_string(++runs_));
        for (int i = 0; i < 3000; ++i) {
            if (accepts(port_) && (tlsPort_ == 0 || accepts(tlsPort_))) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Stops it as a service manager would (SIGTERM: it saves its sessions and ends).
    bool stop() {
        const bool ended = program_ && program_->stop(SIGTERM) == 0;
        program_.reset();
        return ended;
    }

    int port() const { return port_; }
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
    // The TLS listener's address: 0 and "mqtts://127.0.0.1:0" without one.
    int tlsPort() const { return tlsPort_; }
    std::string tlsUrl() const { return "mqtts://127.0.0.1:" + std::to_string(tlsPort_); }
    std::string log() const { return program_ ? program_->err() : std::string(); }

private:
    static int freePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        ::close(fd);
        return ntohs(address.sin_port);
    }
    static bool accepts(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    std::string folder_;
    int port_;
    int tlsPort_ = 0;
    int runs_ = 0;
    std::unique_ptr<BackgroundProgram> program_;
};

}  // namespace velmar::test
