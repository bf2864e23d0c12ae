#pragma once

#include "Glimsora/Preview/PreviewCamera.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace preview_test {

// A 1280x720 BGRA camera frame of one colour.
inline video::PixelBufferRef solidFrame(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    auto buffer = video::PixelBuffer::create(1280, 720, video::kPixelFormat32BGRA).buffer;
    video::PixelBufferLock lock(*buffer);
    for (int y = 0; y < buffer->height(); ++y) {
        auto* row = lock.data<std::uint8_t>() + std::size_t(y) * buffer->bytesPerRow();
        for (int x = 0; x < buffer->width(); ++x) {
            row[x * 4] = blue;
            row[x * 4 + 1] = green;
            row[x * 4 + 2] = red;
            row[x * 4 + 3] = 255;
        }
    }
    return buffer;
}

// A camera that delivers and fails only when the test says so, also after it was stopped (as a
// capture does with the frames already on its queue).
class HandCamera final : public glimsora::PreviewCamera {
public:
    explicit HandCamera(std::weak_ptr<pallavorn::CameraCaptureDelegate> delegate) : delegate_(std::move(delegate)) {}
    void start() override {}
    void stop() override {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        stoppedChanged_.notify_all();
    }
    void waitUntilStopped() {
        std::unique_lock lock(mutex_);
        stoppedChanged_.wait(lock, [this] { return stopped_; });
    }

    void deliver(const video::PixelBufferRef& frame) {
        if (auto delegate = delegate_.lock()) delegate->cameraCapture(*capture_, frame, video::MediaTime::make(1, 30));
    }
    void fail(std::exception_ptr failure) {
        if (auto delegate = delegate_.lock()) delegate->cameraCapture(*capture_, failure);
    }
    // Says which device it opened, as the library does once the camera runs.
    void identify(const std::string& uniqueID, const std::string& name) {
        pallavorn::CameraSourceDiagnostics diagnostics{};
        diagnostics.deviceUniqueID = uniqueID;
        diagnostics.deviceName = name;
        if (auto delegate = delegate_.lock()) delegate->cameraCapture(*capture_, diagnostics);
    }

private:
    std::weak_ptr<pallavorn::CameraCaptureDelegate> delegate_;
    std::mutex mutex_;
    std::condition_variable stoppedChanged_;
    bool stopped_ = false;
    // Only named to the delegate; never started.
    std::shared_ptr<pallavorn::CameraCapture> capture_ = pallavorn::CameraCapture::create(std::nullopt, 1280, 720, 30, true);
};

// Makes a HandCamera for every camera the engine opens and keeps them in order.
class HandCameras {
public:
    glimsora::MakePreviewCamera factory() {
        return [this](const std::string&, std::weak_ptr<pallavorn::CameraCaptureDelegate> delegate) {
            std::lock_guard lock(mutex_);
            cameras_.push_back(std::make_shared<HandCamera>(std::move(delegate)));
            return cameras_.back();
        };
    }
    // The `index`th camera opened; none before it is.
    std::shared_ptr<HandCamera> at(std::size_t index) {
        std::lock_guard lock(mutex_);
        return index < cameras_.size() ? cameras_[index] : nullptr;
    }

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<HandCamera>> cameras_;
};

} // namespace preview_test
