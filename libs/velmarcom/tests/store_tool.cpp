// A second program on the port store, for tests that need more than one process:
//   store_tool add COUNT TAG     adds COUNT devices named TAG-0, TAG-1, ...
//   store_tool delete INDEX      deletes one device
//   store_tool churn             adds and deletes for ever; after each operation that
//                                returned 0 it writes the operation's number and a newline
// The database is the one VELMARCOM_DB names. Exit code 0 when every call returned 0;
// otherwise the failing status is printed and the exit code is 1.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "store_model.h"
#include "velmarcom.h"

namespace {

int failed(const char* what, int16_t status) {
    std::printf("%s status %d\n", what, status);
    return 1;
}

int addMany(int count, const std::string& tag) {
    for (int i = 0; i < count; ++i) {
        const DeviceRecord record = velmarcom::test::makeRecord(tag + "-" + std::to_string(i));
        int32_t reserved = 0;
        // The other writer may hold the store past the busy time-out on a loaded disk:
        // that add is tried again, as a program would.
        int16_t status = velmarComAddDevice(record, &reserved);
        for (int tries = 0; status == VELMARCOM_BUSY && tries < 12; ++tries)
            status = velmarComAddDevice(record, &reserved);
        if (status != VELMARCOM_OK) return failed("add", status);
    }
    return 0;
}

int16_t apply(const velmarcom::test::ChurnStep& step) {
    using velmarcom::test::ChurnStep;
    int32_t index = 0;
    switch (step.kind) {
    case ChurnStep::Add: return velmarComAddDevice(velmarcom::test::makeRecord(step.tag), &index);
    case ChurnStep::Delete: return velmarComDeleteDevice(step.index);
    case ChurnStep::Replace:
        return velmarComReplaceDevice(step.index, velmarcom::test::makeRecord(step.tag), &index);
    }
    return VELMARCOM_INTERNAL;
}

// Applies operation 0, 1, 2, ... of `stepAt` until killed, writing the number of each
// operation that returned.
int churn(velmarcom::test::ChurnStep (*stepAt)(long)) {
    for (long n = 0;; ++n) {
        const int16_t status = apply(stepAt(n));
        if (status != VELMARCOM_OK) return failed("churn", status);
        const std::string line = std::to_string(n) + "\n";
        if (write(STDOUT_FILENO, line.data(), line.size()) < 0) return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "add") == 0) return addMany(std::atoi(argv[2]), argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "delete") == 0) {
        const int16_t status = velmarComDeleteDevice(std::atoi(argv[2]));
        return status == VELMARCOM_OK ? 0 : failed("delete", status);
    }
    if (argc == 2 && std::strcmp(argv[1], "churn") == 0) return churn(velmarcom::test::churnStep);
    if (argc == 2 && std::strcmp(argv[1], "replace") == 0) return churn(velmarcom::test::replaceStep);
    std::fprintf(stderr, "usage: store_tool add COUNT TAG | delete INDEX | churn | replace\n");
    return 2;
}
