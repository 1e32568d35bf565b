// velmar-extcap: Wireshark's capture of the Velmar traffic. Wireshark asks it for its
// interfaces (--extcap-interfaces), their link type (--extcap-dlts) and settings
// (--extcap-config), then starts a capture (--capture --fifo PATH): it becomes `velmar
// trace` or `velmar sniff DEVICE` writing pcapng to the FIFO, so that Wireshark's SIGTERM
// reaches `velmar`, which ends the capture whole.
//
// `velmar` is looked for beside this program (a build tree), then in the installed
// programs' folder relative to it, then on the PATH.
// Exit status: 0, 1 when `velmar` cannot be started or an answer cannot be written, 2 for
// bad arguments.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "extcap_answers.h"
#include "serial_devices.h"

namespace {

namespace fs = std::filesystem;
using velmar::wireshark::CaptureSettings;

constexpr int kFailed = 1;
constexpr int kUsageError = 2;

int usageError(const std::string& message) {
    std::cerr << "velmar-extcap: " << message << '\n';
    return kUsageError;
}

// Prints an answer to Wireshark: 0, or 1 when it could not be written.
int answer(const std::string& text) {
    std::cout << text << std::flush;
    if (std::cout) return 0;
    std::cerr << "velmar-extcap: the answer cannot be written: " << std::strerror(errno) << '\n';
    return kFailed;
}

// Where `velmar` is: beside this program, or in the installed programs' folder; none when
// neither holds it (the PATH is asked then).
std::optional<std::string> velmarBeside() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    for (const fs::path& folder : {self.parent_path(), self.parent_path() / VELMAR_EXTCAP_TO_BINDIR}) {
        const fs::path candidate = (folder / "velmar").lexically_normal();
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

// Becomes `velmar` with `args`; returns only when that failed.
int runVelmar(const std::vector<std::string>& args) {
    const std::optional<std::string> beside = velmarBeside();
    std::vector<std::string> all{beside.value_or("velmar")};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // What velmar prints of the records is not Wireshark's to read: only the FIFO is.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    if (beside)
        ::execv(argv[0], argv.data());
    else
        ::execvp(argv[0], argv.data());
    std::cerr << "velmar-extcap: cannot run " << all[0] << ": " << std::strerror(errno) << '\n';
    return kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Wireshark's capture of the Velmar serial traffic (an extcap program)."};
    app.name("velmar-extcap");
    bool interfaces = false, dlts = false, config = false, capture = false, debug = false;
    std::optional<std::string> interface, extcapVersion, captureFilter, debugFile;
    CaptureSettings settings;
    std::string sysfsTty = velmar::traffic::kKernelTtys, devFolder = velmar::traffic::kDeviceFolder;
    app.add_flag("--extcap-interfaces", interfaces, "list the interfaces");
    app.add_option("--extcap-version", extcapVersion, "Wireshark's version")->type_name("VERSION");
    app.add_flag("--extcap-dlts", dlts, "list an interface's link types");
    app.add_flag("--extcap-config", config, "list an interface's settings");
    app.add_option("--extcap-interface", interface, "the interface")->type_name("NAME");
    app.add_flag("--capture", capture, "capture the interface into --fifo");
    app.add_option("--fifo", settings.fifo, "where the capture goes")->type_name("PATH");
    app.add_option("--extcap-capture-filter", captureFilter, "not supported: must be empty")->type_name("FILTER");
    app.add_option("--baud", settings.baud, "a sniffed line's baud rate")->type_name("N");
    app.add_option("--format", settings.format, "a sniffed line's message format: auto, 1, 10 or 11")
        ->type_name("CODE");
    app.add_option("--gap", settings.gap, "a sniffed line's silence in milliseconds that ends a frame")
        ->type_name("MS");
    app.add_flag("--debug", debug, "accepted, as Wireshark may pass it");
    app.add_option("--debug-file", debugFile, "accepted, as Wireshark may pass it")->type_name("FILE");
    app.add_option("--sysfs", sysfsTty, "the kernel's tty classes, to list the serial devices from")
        ->capture_default_str();
    app.add_option("--dev", devFolder, "the folder of the device files")->capture_default_str();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usageError(e.what());
    }

    if (interfaces + dlts + config + capture != 1)
        return usageError("exactly one of --extcap-interfaces, --extcap-dlts, --extcap-config and --capture is needed");
    const std::vector<velmar::traffic::SerialDevice> devices = velmar::traffic::serialDevices(sysfsTty, devFolder);
    if (interfaces) return answer(velmar::wireshark::interfacesAnswer(VELMAR_VERSION, devices));
    if (!interface) return usageError("--extcap-interface is needed");
    std::string error;
    if (!velmar::wireshark::knownInterface(*interface, devices, error)) return usageError(error);
    settings.interface = *interface;
    if (dlts) return answer(velmar::wireshark::dltsAnswer());
    if (config) return answer(velmar::wireshark::configAnswer(*interface));
    if (captureFilter && !captureFilter->empty())
        return usageError("--extcap-capture-filter: capture filters are not supported; use a display filter");
    const auto args = velmar::wireshark::captureArguments(settings, devices, error);
    if (!args) return usageError(error);
    return runVelmar(*args);
}
