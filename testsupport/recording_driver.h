// The recording stand-in for velmarnrd, bound in place of the driver for one test.
#pragma once

#include <QLibrary>
#include <QString>

#include "library_binding.h"

class RecordingDriver {
public:
    explicit RecordingDriver(int16_t openStatus = 0)
        : library_(QStringLiteral(RECORDING_VELMARNRD_DIR "/libvelmarnrd.so")) {
        velmar::velmarNrdLibrary().setSearchFolders({RECORDING_VELMARNRD_DIR});
        library_.load();
        reset(openStatus);
    }
    ~RecordingDriver() { velmar::velmarNrdLibrary().setSearchFolders({VELMAR_BIN_DIR}); }

    // Forgets the calls so far; opens from now on return `openStatus`.
    void reset(int16_t openStatus) {
        reinterpret_cast<void (*)(int16_t)>(library_.resolve("fakeNrdReset"))(openStatus);
    }
    // One line per call, in order: "close 0", "openTQ3 832 19200 1 1 11 4", ...
    QString calls() {
        return QString::fromLatin1(reinterpret_cast<const char* (*)()>(library_.resolve("fakeNrdLog"))());
    }

private:
    QLibrary library_;
};
