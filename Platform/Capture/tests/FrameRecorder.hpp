#pragma once

#include "Platform/Capture/CaptureDeviceInput.hpp"
#include "Platform/Capture/CaptureSession.hpp"
#include "Platform/Foundation/HostClock.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace capture::testing {

using namespace std::chrono_literals;

struct ReceivedFrame {
    int width;
    int height;
    video::OSType pixelFormat;
    double timestampSeconds;
    std::uint64_t receivedNanoseconds;
    video::PixelBufferRef buffer;
};

// Keeps what it receives; optionally takes its time over each frame, like a slow consumer.
class FrameRecorder : public SampleBufferDelegate {
public:
    explicit FrameRecorder(std::chrono::milliseconds workPerFrame = 0ms) : workPerFrame_(workPerFrame) {}

    void captureOutput(CaptureVideoDataOutput&, const video::SampleBufferRef& sample, CaptureConnection&) override {
        const auto& buffer = sample->imageBuffer;
        {
            std::lock_guard lock(mutex_);
            frames_.push_back({buffer->width(), buffer->height(), buffer->pixelFormat(),
                               sample->presentationTimeStamp.seconds(), foundation::hostTimeNanoseconds(),
                               keepBuffers_ ? buffer : nullptr});
        }
        changed_.notify_all();
        std::this_thread::sleep_for(workPerFrame_);
    }

    void keepBuffers() { keepBuffers_ = true; }

    // Waits until `count` frames arrived in all; false when they did not within `timeout`, which
    // leaves a loaded machine time enough.
    bool waitForFrames(std::size_t count, std::chrono::seconds timeout = 60s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
    }

    std::vector<ReceivedFrame> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }

private:
    std::chrono::milliseconds workPerFrame_;
    bool keepBuffers_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ReceivedFrame> frames_;
};

// A session streaming one camera into a recorder on a queue of its own.
struct Capture {
    explicit Capture(const CaptureDeviceRef& camera, std::chrono::milliseconds workPerFrame = 0ms,
                     bool discardLateFrames = true)
        : recorder(std::make_shared<FrameRecorder>(workPerFrame)) {
        output->setAlwaysDiscardsLateVideoFrames(discardLateFrames);
        output->setSampleBufferDelegate(recorder, queue);
        session.addInput(CaptureDeviceInput::create(camera));
        session.addOutput(output);
    }

    std::shared_ptr<foundation::SerialQueue> queue = std::make_shared<foundation::SerialQueue>("Glimsora.Test.Capture");
    std::shared_ptr<FrameRecorder> recorder;
    CaptureVideoDataOutputRef output = CaptureVideoDataOutput::create();
    CaptureSession session;
};

} // namespace capture::testing
