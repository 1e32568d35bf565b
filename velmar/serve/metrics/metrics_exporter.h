// The Prometheus exporter of `velmar serve`: its option, and the sink that keeps the
// figures and serves them over HTTP while the service runs.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "serve_events.h"

namespace CLI {
class App;
}

namespace velmar::serve {

struct MetricsOptions {
    std::optional<std::string> listen;  // HOST:PORT; none: no exporter
};

// Adds --metrics ADDRESS:PORT to the serve command.
void addMetricsOptions(CLI::App& serve, MetricsOptions& options);

// The words of a usage error, naming --metrics, when its value is no ADDRESS:PORT.
std::optional<std::string> checkMetricsOptions(const MetricsOptions& options);

// Listens at the address, says so on standard error ("velmar serve: metrics on
// http://HOST:PORT/metrics", with the real port) and returns the sink that counts the
// service's events and serves them; it stops serving at stopping() or when it goes. None,
// with the reason in `error`, when it cannot listen there.
std::unique_ptr<ServeSink> startMetricsExporter(const MetricsOptions& options, std::string& error);

}  // namespace velmar::serve
