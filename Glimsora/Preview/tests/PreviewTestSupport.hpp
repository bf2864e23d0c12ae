#pragma once

#include "Glimsora/Preview/PreviewTypes.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"
#include "bench/PortraitScene.hpp"

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>

namespace preview_test {

// The process's one QCoreApplication, made on first use.
inline void ensureApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tests";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

// Runs the main thread's events until `done` holds or `timeout` passes; returns `done()`.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs the main thread's events for `duration`.
inline void runEventsFor(std::chrono::milliseconds duration) {
    waitFor([] { return false; }, duration);
}

// A camera frame of the face photo, centred on grey and as tall as the frame.
inline video::PixelBufferRef photoFrame(int width, int height) {
    return makePortraitScene(width, height).frame;
}

// The mean difference per channel between `a` and `b`, or `b` mirrored left to right.
inline double meanDifference(const glimsora::PreviewImage& a, const glimsora::PreviewImage& b, bool mirrored) {
    double sum = 0;
    for (int y = 0; y < a.height(); y += 4) {
        for (int x = 0; x < a.width(); x += 4) {
            const std::uint8_t* p = a.pixel(x, y);
            const std::uint8_t* q = b.pixel(mirrored ? b.width() - 1 - x : x, y);
            for (int c = 0; c < 3; ++c) {
                sum += std::abs(int(p[c]) - int(q[c]));
            }
        }
    }
    return sum / (double(a.width() / 4) * double(a.height() / 4) * 3);
}

} // namespace preview_test
