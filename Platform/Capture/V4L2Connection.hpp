#pragma once

#include "Platform/Capture/DeviceConnection.hpp"
#include "Platform/Capture/V4L2DeviceNode.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace capture::v4l2 {

// Streams a V4L2 capture node through memory-mapped buffers.
class Connection final : public DeviceConnection {
public:
    // Opens the node and checks that no other program is streaming from it; throws CaptureError.
    explicit Connection(const std::filesystem::path& path);
    ~Connection() override;

    void startStreaming(const DeviceFormat& format, video::MediaTime frameDuration) override;
    std::optional<RawFrame> nextFrame(std::stop_token stop) override;
    void stopStreaming() override;

private:
    struct MappedBuffer {
        void* start = nullptr;
        std::size_t length = 0;
    };

    void setFormat(const DeviceFormat& format);
    void setFrameDuration(video::MediaTime frameDuration);
    void mapAndQueueBuffers();
    void queue(__u32 index);
    void releaseBuffers();

    DeviceNode node_;
    std::vector<MappedBuffer> buffers_;
    bool buffersRequested_ = false;
    std::optional<__u32> heldBuffer_;
    bool streaming_ = false;

    video::OSType pixelFormat_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::size_t bytesPerRow_ = 0;
    bool fullRange_ = false;
};

} // namespace capture::v4l2
