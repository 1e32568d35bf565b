/*
 * Turns the --metrics option into a running exporter. addMetricsOptions registers the option, and
 * checkMetricsOptions parses its value early so that a bad address becomes a usage error.
 * startMetricsExporter parses the value again, builds a MetricsExporter and starts its HTTP
 * server. The exporter passes each serve event to its MetricsRegistry and gives the server a
 * callback that renders that registry on each request, so the registry must outlive the server's
 * workers.
 */
#include "metrics_exporter.h"

#include <iostream>

#include <CLI/CLI.hpp>

#include "listen_address.h"
#include "metrics_registry.h"
#include "metrics_server.h"

namespace velmar::serve {
namespace {

constexpr const char* kOption = "--metrics";

// The registry, and the server that renders it; the server stops first.
class MetricsExporter final : public ServeSink {
public:
    bool listen(const ListenAddress& address, std::string& error) {
        // The callback captures this, so server worker threads read registry_ through it for as
        // long as the server runs.
        server_ = MetricsServer::start(address, [this] { return registry_.render(); }, error);
        return server_ != nullptr;
    }
    const MetricsServer& server() const { return *server_; }

    // Stopping here joins the server's workers before any member is destroyed, so no render
    // callback can still be running when registry_ goes.
    ~MetricsExporter() override { stopping(); }

    void configured(const cli::ServeConfig& config) override { registry_.configured(config); }
    void lineChanged(const LineEvent& event) override { registry_.lineChanged(event); }
    void exchanged(const ExchangeEvent& event) override { registry_.exchanged(event); }
    void wrote(const WriteEvent& event) override { registry_.wrote(event); }
    void stopping() override {
        if (server_) server_->stop();
    }

private:
    MetricsRegistry registry_;
    std::unique_ptr<MetricsServer> server_;
};

}  // namespace

void addMetricsOptions(CLI::App& serve, MetricsOptions& options) {
    serve.add_option(kOption, options.listen,
                     "serve Prometheus metrics over HTTP at /metrics on this address (127.0.0.1:9602, "
                     "[::1]:9602; port 0 for any free port)")
        ->type_name("ADDRESS:PORT");
}

std::optional<std::string> checkMetricsOptions(const MetricsOptions& options) {
    std::string error;
    if (options.listen && !readListenAddress(*options.listen, kOption, error)) return error;
    return std::nullopt;
}

std::unique_ptr<ServeSink> startMetricsExporter(const MetricsOptions& options, std::string& error) {
    if (!options.listen) {
        error = std::string(kOption) + ": no address given";
        return nullptr;
    }
    const std::optional<ListenAddress> address = readListenAddress(*options.listen, kOption, error);
    if (!address) return nullptr;
    auto exporter = std::make_unique<MetricsExporter>();
    std::string why;
    if (!exporter->listen(*address, why)) {
        error = std::string(kOption) + " " + *options.listen + ": " + why;
        return nullptr;
    }
    std::cerr << "velmar serve: metrics on " << exporter->server().url() << std::endl;
    return exporter;
}

}  // namespace velmar::serve
