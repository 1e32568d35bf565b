// The HTTP side of the metrics: GET /metrics answers with the rendered text, GET / with a
// line that points there, any other path 404 and any other method 405.
//
// A fixed number of worker threads each wait for a connection, serve its one request
// (cpp-httplib reads it and writes the answer), and close it. Every wait on a client (for
// its request, for room to write, for it to close) also watches a wake-up descriptor, so
// stop() ends the workers at once, whatever the clients do, instead of after their time-outs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "listen_address.h"

namespace velmar::serve {

class MetricsServer {
public:
    struct Limits {
        std::size_t workers = 4;  // connections served at once; more wait to be accepted
        // The request must have come this long after the connection was accepted: a client
        // that connects and sends nothing, or sends slowly, holds a worker no longer.
        int requestTimeoutMs = 5000;
        // A connection is closed this long after it was accepted, whatever its client is
        // doing: a slow or silent client holds a worker no longer.
        int connectionTimeoutMs = 30000;
    };
    using Render = std::function<std::string()>;

    // Listens at `address` and serves; none, with the reason in `error`, when it cannot
    // listen there (the host unknown, the address in use or not the machine's).
    static std::unique_ptr<MetricsServer> start(const ListenAddress& address, Render render, std::string& error,
                                                Limits limits);
    static std::unique_ptr<MetricsServer> start(const ListenAddress& address, Render render, std::string& error) {
        return start(address, std::move(render), error, Limits{});
    }

    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Stops listening and ends every worker, dropping the connections they serve; returns
    // when they have ended. Again, it does nothing.
    void stop();

    // Where it listens: the address it is bound to, with the real port.
    const std::string& host() const { return host_; }
    uint16_t port() const { return port_; }
    std::string url() const;

    class Handler;

private:
    MetricsServer() = default;
    void work();
    void serve(int connection);

    int listener_ = -1;
    int wake_ = -1;
    std::string host_;
    uint16_t port_ = 0;
    Limits limits_;
    std::unique_ptr<Handler> handler_;
    std::vector<std::thread> workers_;
};

}  // namespace velmar::serve
