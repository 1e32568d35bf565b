/*
 * Adds the `serve` subcommand. Its action settles the configuration path and checks the exporter
 * options, then either only checks the file or runs the polling service. To run, it blocks SIGHUP,
 * SIGTERM, SIGINT and SIGUSR1 in the main thread before any other thread exists. It then reads the
 * configuration, gives a ServeService a log sink plus the optional metrics and MQTT sinks, and
 * starts it. The main thread waits for those signals one at a time: SIGUSR1 prints the statistics,
 * SIGHUP reloads only a file that reads without fault, and SIGTERM or SIGINT stop the service. A
 * bad configuration, or an exporter that cannot start, fails the command before polling begins.
 */
#include "serve_command.h"

#include <signal.h>

#include <cerrno>
#include <iostream>
#include <memory>
#include <mutex>

#include <CLI/CLI.hpp>
#include <velmar/err/status_table.h>
#include <xdg_folders.h>

#include "command_table.h"
#include "line_poller.h"
#include "metrics_exporter.h"
#include "mqtt_publisher.h"
#include "serve_config.h"
#include "serve_service.h"

namespace velmar::serve {
namespace {

const std::string kPrefix = "velmar serve: ";

// Tells on standard error what an operator must know: a port opened or lost, a write not
// done. Exchanges are not told, they are counted.
class LogSink : public ServeSink {
public:
    void lineChanged(const LineEvent& event) override {
        std::string text = kPrefix + "line \"" + event.line + "\": ";
        // Status 0 means the port opened. Any other status gets the status words, the system's
        // reason when there is one, and the retry interval.
        if (event.status == 0) {
            text += "its port is open";
        } else {
            text += "its port cannot be opened: status " + std::to_string(event.status) + " (" +
                    velmarerr::statusWords(event.status) + ")";
            if (!event.why.empty()) text += ": " + event.why;
            text += "; tried again every " + std::to_string(kReopenSeconds) + " s";
        }
        say(text);
    }
    void exchanged(const ExchangeEvent&) override {}
    void wrote(const WriteEvent& event) override {
        const WriteRequest& r = event.request;
        const std::string what = kPrefix + "line \"" + r.line + "\" device " + std::to_string(r.address) +
                                 " point " + std::to_string(r.point) + ": the write of " + std::to_string(r.value);
        // A refusal is told before any status. A write that was sent and answered with status 0 is
        // not told at all.
        if (!event.refused.empty())
            say(what + " is refused: " + event.refused);
        else if (event.status != 0)
            say(what + " failed: status " + std::to_string(event.status) + " (" +
                velmarerr::statusWords(event.status) + ")");
    }

private:
    void say(const std::string& text) {
        // The lock keeps messages from lines logging at the same moment on their own threads from
        // mixing. Each message is built whole first and written with one insertion.
        const std::lock_guard lock(mutex_);
        std::cerr << text + '\n';
    }
    std::mutex mutex_;
};

// "2 lines, 5 devices"
std::string counts(const cli::ServeConfig& config) {
    std::size_t devices = 0;
    for (const cli::ServeLine& line : config.lines) devices += line.devices.size();
    return std::to_string(config.lines.size()) + " lines, " + std::to_string(devices) + " devices";
}

void tellErrors(const std::vector<std::string>& errors) {
    for (const std::string& error : errors) std::cerr << kPrefix + error + '\n';
}

void printStatistics(const ServeService& service) {
    std::cout << service.statistics().text();
    std::cout.flush();
}

struct ServeOptions {
    std::string config;
    bool check = false;
    MetricsOptions metrics;
    mqtt::MqttOptions mqtt;
};

// Polls until SIGTERM or SIGINT; the signals were blocked before, so they wait here.
int serve(const ServeOptions& o, const sigset_t& signals) {
    cli::ServeConfig config;
    std::vector<std::string> errors;
    // A configuration that cannot be read fails before the service or any exporter exists.
    if (!cli::readServeConfig(o.config, config, errors)) {
        tellErrors(errors);
        return cli::kFailed;
    }
    ServeService service;
    service.addSink(std::make_unique<LogSink>());
    // The exporters; the publisher is given the service for the writes it asks.
    if (o.metrics.listen) {
        std::string error;
        // A null exporter means it could not start, with the reason in `error`; the command then
        // fails without polling.
        std::unique_ptr<ServeSink> exporter = startMetricsExporter(o.metrics, error);
        if (!exporter) {
            std::cerr << kPrefix + error + "\n";
            return cli::kFailed;
        }
        service.addSink(std::move(exporter));
    }
    if (!o.mqtt.url.empty()) {
        std::string error;
        std::unique_ptr<ServeSink> publisher = mqtt::startMqttPublisher(o.mqtt, service, error);
        if (!publisher) {
            std::cerr << kPrefix + "mqtt: " + error + "\n";
            return cli::kFailed;
        }
        service.addSink(std::move(publisher));
    }
    std::cerr << kPrefix + o.config + ": " + counts(config) + "\n";
    // Every sink is added before start, so each is given the configuration before the first
    // exchange.
    service.start(config);
    for (;;) {
        siginfo_t info{};
        // Takes one pending signal of the blocked set. An interrupted wait is retried; any other
        // failure leaves the loop and stops the service as SIGTERM would.
        const int caught = ::sigwaitinfo(&signals, &info);
        if (caught < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (caught == SIGUSR1) {
            printStatistics(service);
        } else if (caught == SIGHUP) {
            // Read into a fresh configuration with its own fault list, so a bad file leaves the
            // running configuration and its lines untouched.
            cli::ServeConfig next;
            std::vector<std::string> faults;
            if (cli::readServeConfig(o.config, next, faults)) {
                service.reload(next);
                std::cerr << kPrefix + o.config + ": reloaded: " + counts(next) + "\n";
            } else {
                tellErrors(faults);
                std::cerr << kPrefix + o.config + ": not reloaded: the running configuration stays\n";
            }
        } else {
            break;  // SIGTERM, SIGINT
        }
    }
    // The service is stopped first; the statistics are printed last, once for the whole run.
    service.stop();
    printStatistics(service);
    return 0;
}

int check(const ServeOptions& o) {
    cli::ServeConfig config;
    std::vector<std::string> errors;
    if (!cli::readServeConfig(o.config, config, errors)) {
        tellErrors(errors);
        return cli::kFailed;
    }
    std::cout << o.config << ": good\n";
    return 0;
}

}  // namespace

std::string defaultConfigPath() {
    const std::string folder = xdg::configHome();
    // An empty answer passes on to the caller, which turns it into a usage error.
    return folder.empty() ? std::string() : folder + "/velmar/serve.toml";
}

}  // namespace velmar::serve

namespace velmar::cli {

CommandAction addServeCommand(CLI::App& app) {
    // Shared so that the options CLI11 fills and the action that runs after parsing use one
    // object, which outlives this function.
    auto o = std::make_shared<serve::ServeOptions>();
    CLI::App* sub = app.add_subcommand("serve", "poll the brains of many lines for the exporters (metrics, MQTT)");
    sub->footer(
        "Polls until SIGTERM or SIGINT, then prints the statistics per line and address. SIGHUP reads the\n"
        "configuration again (a bad file leaves the running one), SIGUSR1 prints the statistics so far.\n"
        "The configuration: docs/serve.md.");
    sub->add_option("--config", o->config,
                    "the configuration file (default $XDG_CONFIG_HOME/velmar/serve.toml, else "
                    "~/.config/velmar/serve.toml)")
        ->type_name("FILE");
    sub->add_flag("--check", o->check, "check the configuration file, print \"FILE: good\" or every fault; poll nothing");
    serve::addMetricsOptions(*sub, o->metrics);
    serve::mqtt::addMqttOptions(*sub, o->mqtt);
    return {sub, [o] {
                // These steps run in order before anything is read: the default path, then the
                // metrics and MQTT option checks. --check returns before the signals are blocked.
                if (o->config.empty()) o->config = serve::defaultConfigPath();
                if (o->config.empty()) return usageError("serve: --config: no home folder is known: name the file");
                if (const auto fault = serve::checkMetricsOptions(o->metrics)) return usageError("serve: " + *fault);
                if (const auto fault = serve::mqtt::checkMqttOptions(o->mqtt)) return usageError("serve: " + *fault);
                if (o->check) return serve::check(*o);
                // Blocked before any thread starts, so that every thread leaves them to the
                // main thread, which waits for them.
                sigset_t signals;
                sigemptyset(&signals);
                for (const int s : {SIGHUP, SIGTERM, SIGINT, SIGUSR1}) sigaddset(&signals, s);
                ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
                return serve::serve(*o, signals);
            }};
}

}  // namespace velmar::cli
