#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace pallavorn::testing {

// Polls `condition` until it holds or the generous deadline passes; whether it held.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::seconds deadline = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace pallavorn::testing
