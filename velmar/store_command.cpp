/*
 * Runs the four `velmar store` subcommands on the port store. list, export and check load every
 * device through readStore. list prints each device as tree lines, export writes them as one JSON
 * document, and check first runs the store's own check and then looks at the device count and
 * duplicates. import reads a document from a file or standard input and hands it to
 * importStoreDocument. addStoreCommand requires exactly one subcommand and switches the store to
 * read-only before any subcommand except import.
 */
#include "store_command.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>
#include <velmar/devices/card_types.h>
#include <velmar/devices/device_attributes.h>
#include <velmar/devices/store_document.h>
#include <velmar/devices/store_transfer.h>
#include <velmar/err/status_table.h>
#include <velmar/tools/input_file.h>

#include "command_table.h"

namespace velmar::cli {
namespace {

// Every device of the store, in index order; false, said on `err`, when it cannot be read.
bool readStore(std::vector<DeviceRecord>& devices, std::ostream& err) {
    std::string reason;
    // Only VELMARCOM_OK counts as success; any other status prints the reason that readAllDevices
    // filled in.
    if (port::readAllDevices(devices, reason) == VELMARCOM_OK) return true;
    err << "velmar: " << reason << '\n';
    return false;
}

}  // namespace

int storeList(bool simple, std::ostream& out, std::ostream& err) {
    std::vector<DeviceRecord> devices;
    if (!readStore(devices, err)) return 1;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const DeviceRecord& d = devices[i];
        if (simple) {
            // With `--simple`, each device gets one line with its port name and nothing else.
            out << port::portNameBytes(d) << '\n';
            continue;
        }
        // As the tree shows it: the card type on top, then the common lines and the card's own.
        out << "Device No: " << i << '\n';
        const port::CardType* card = port::cardOf(d);
        // A device whose card type is not known gets only the common lines, with no card line and
        // no card attributes.
        if (card != nullptr) out << "    " << card->treeLine << '\n';
        out << "    " << port::portNameLine(d) << '\n';
        out << "    " << port::attributeLine(port::attribute(1), d) << '\n';
        out << "    " << port::attributeLine(port::attribute(2), d) << '\n';
        if (card != nullptr)
            for (int number : card->treeAttributes)
                if (number != 0) out << "    " << port::attributeLine(port::attribute(number), d) << '\n';
    }
    return 0;
}

int storeExport(const std::string& file, std::ostream& out, std::ostream& err) {
    std::vector<DeviceRecord> devices;
    if (!readStore(devices, err)) return 1;
    const std::string document = port::writeStoreDocument(devices);
    // "-" sends the document to standard output, and the exit status follows the stream's state
    // after the flush.
    if (file == "-") {
        out << document;
        return out.flush() ? 0 : 1;
    }
    // `trunc` replaces any older document; binary mode writes the bytes with no newline
    // translation.
    std::ofstream to(file, std::ios::binary | std::ios::trunc);
    if (!to) {
        err << "velmar: cannot write " << file << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    to << document;
    // Closing before the check catches write errors that only show when the buffer is flushed.
    to.close();
    if (!to) {
        err << "velmar: cannot write " << file << '\n';
        return 1;
    }
    return 0;
}

int storeImport(const std::string& file, bool replaceAll, std::istream& in, std::ostream& out, std::ostream& err) {
    std::string text;
    std::string error;
    if (file == "-") {
        // Reading to the end sets eof and fail on the stream as a matter of course, so only
        // `bad()` counts as a read error.
        text.assign(std::istreambuf_iterator<char>(in), {});
        if (in.bad()) {
            err << "velmar: nothing imported: standard input cannot be read\n";
            return 1;
        }
    } else if (!tools::readInputFile(file, text, error)) {
        err << "velmar: nothing imported: " << error << '\n';
        return 1;
    }
    const port::StoreImport result = port::importStoreDocument(text, replaceAll);
    // Any outcome other than Imported is reported with its reason and exit status 1.
    if (result.outcome != port::StoreImport::Outcome::Imported) {
        err << "velmar: " << result.reason << '\n';
        return 1;
    }
    out << result.imported << " devices imported, the store holds " << result.held << '\n';
    return 0;
}

int storeCheck(std::ostream& out, std::ostream& err) {
    int problems = 0;
    // The store's own check runs before the devices are read; if it fails, the status, its words
    // and the store's last message are printed and nothing more is checked.
    const int16_t status = velmarComCheckStore();
    if (status != VELMARCOM_OK) {
        err << "velmar: the store cannot be checked: status " << status << " (" << velmarerr::statusWords(status)
            << "): " << velmarComLastErrorMessage() << '\n';
        return 1;
    }
    std::vector<DeviceRecord> devices;
    if (!readStore(devices, err)) return 1;
    // More devices than kMaxDevices counts as a problem, but the duplicate check still runs.
    if (devices.size() > static_cast<std::size_t>(port::kMaxDevices)) {
        out << "the store holds " << devices.size() << " devices; velmarport shows the first " << port::kMaxDevices
            << '\n';
        ++problems;
    }
    // Each duplicate line that duplicateDevices returns counts as one problem.
    for (const std::string& duplicate : port::duplicateDevices(devices)) {
        out << duplicate << '\n';
        ++problems;
    }
    if (problems == 0) out << "the store is sound: " << devices.size() << " devices\n";
    // Exit status 1 when any problem was printed; "sound" is printed only when there were none.
    return problems == 0 ? 0 : 1;
}

CommandAction addStoreCommand(CLI::App& app) {
    struct Texts {
        bool simple = false;
        std::string exportFile;
        std::string importFile;
        bool replaceAll = false;
        CLI::App* list = nullptr;
        CLI::App* exportTo = nullptr;
        CLI::App* importFrom = nullptr;
        CLI::App* check = nullptr;
    };
    auto t = std::make_shared<Texts>();
    CLI::App* store = app.add_subcommand("store", "the port store: list, export, import, check");
    // Exactly one subcommand is required, so the action below always finds one of the four parsed.
    store->require_subcommand(1);
    t->list = store->add_subcommand("list", "the devices as velmarport's Advance view shows them");
    t->list->add_flag("--simple", t->simple, "only the port names, as the Simple view shows them");
    t->exportTo = store->add_subcommand("export", "every byte of every device into a JSON document");
    t->exportTo->add_option("FILE", t->exportFile, "the document, - for standard output")->required();
    t->importFrom = store->add_subcommand("import", "the devices of a document, all or none");
    t->importFrom->add_option("FILE", t->importFile, "the document, - for standard input")->required();
    t->importFrom->add_flag("--replace", t->replaceAll, "in place of all the store's devices");
    t->check = store->add_subcommand("check", "the database's integrity and the duplicate rules");
    return {store, [t] {
                // import is tested first because it must write, so it runs before the store is
                // made read-only.
                if (t->importFrom->parsed())
                    return storeImport(t->importFile, t->replaceAll, std::cin, std::cout, std::cerr);
                // The others only read: a store the user may not write is read as well.
                velmarComSetReadOnly(1);
                if (t->list->parsed()) return storeList(t->simple, std::cout, std::cerr);
                if (t->exportTo->parsed()) return storeExport(t->exportFile, std::cout, std::cerr);
                // With one subcommand required and the other three already handled, what remains
                // is check.
                return storeCheck(std::cout, std::cerr);
            }};
}

}  // namespace velmar::cli
