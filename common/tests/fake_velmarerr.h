// The controls of the stand-in for velmarerr, reached in the same loaded library that
// the binding uses.
#pragma once

#include <QLibrary>

#include <cstdint>

class FakeVelmarErr {
public:
    FakeVelmarErr() : library_(QStringLiteral(FAKE_VELMARERR_DIR "/libvelmarerr.so")) { library_.load(); }
    void set(const char* text, int32_t length) {
        reinterpret_cast<void (*)(const char*, int32_t)>(library_.resolve("fakeErrSet"))(text, length);
    }
    int calls() { return reinterpret_cast<int (*)()>(library_.resolve("fakeErrCalls"))(); }
    int16_t lastCode() { return reinterpret_cast<int16_t (*)()>(library_.resolve("fakeErrLastCode"))(); }

private:
    QLibrary library_;
};
