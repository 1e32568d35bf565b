// Waits of the tests that run `velmar serve` against a real brain: for a condition, with a
// deadline generous enough for a loaded machine, never for a fixed quiet period.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>

#include "control_client.h"

namespace velmar::serve::test {

// Waits (at most a minute) until `done`.
inline bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// Waits until the brain behind `control` has received `count` commands more than it had.
inline bool brainKeepsReceiving(velmarbrain::test::ControlClient& control, std::size_t count) {
    control.request({{"op", "received"}, {"clear", true}});
    std::size_t received = 0;
    return eventually([&] {
        received += control.request({{"op", "received"}, {"clear", true}})["commands"].size();
        return received >= count;
    });
}

}  // namespace velmar::serve::test
