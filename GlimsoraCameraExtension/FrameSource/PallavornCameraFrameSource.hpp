#pragma once

#include "Platform/CoreVideo/PixelBuffer.hpp"
#include "Platform/Foundation/RepeatingTimer.hpp"
#include "Platform/Foundation/SerialQueue.hpp"

#include <memory>

namespace pallavorn {

class PallavornCameraStreamSource;

// Makes the stream's frames while at least one client streams. For now it sends black frames
// at the stream's output size and rate.
class PallavornCameraFrameSource {
public:
    explicit PallavornCameraFrameSource(std::shared_ptr<PallavornCameraStreamSource> streamSource);
    ~PallavornCameraFrameSource();
    PallavornCameraFrameSource(const PallavornCameraFrameSource&) = delete;
    PallavornCameraFrameSource& operator=(const PallavornCameraFrameSource&) = delete;

    // Each only queues its work and returns.
    void start();
    void stop();
    // The stream's output size or rate changed.
    void requestReconfigure();

private:
    void startFrameTimer();
    void publishFrame();

    const std::shared_ptr<PallavornCameraStreamSource> streamSource_;
    // Touched only on queue_.
    std::unique_ptr<foundation::RepeatingTimer> frameTimer_;
    video::PixelBufferRef blackFrame_;
    // Last, so that it goes first and no work of it outlives the fields.
    foundation::SerialQueue queue_{"Pallavorn.CameraExtension.Capture"};
};

} // namespace pallavorn
