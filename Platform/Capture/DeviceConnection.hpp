#pragma once

#include "Platform/Capture/CaptureTypes.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>

namespace capture {

// One frame as the device delivered it, before conversion. The bytes stay valid until the next
// call to `DeviceConnection::nextFrame` or `stopStreaming`.
struct RawFrame {
    video::OSType pixelFormat = 0; // one of the kMediaSubType codes
    int width = 0;
    int height = 0;
    std::size_t bytesPerRow = 0; // of the first plane; 0 for compressed frames
    std::span<const std::uint8_t> bytes;
    std::uint64_t hostTimeNanoseconds = 0; // capture time on the host clock
    bool fullRangeYCbCr = false;           // luma 0-255 rather than 16-235
};

// A device opened for one capture input: it streams one format at a time.
class DeviceConnection {
public:
    virtual ~DeviceConnection() = default;

    // Starts delivering frames of `format` (one of the device's formats) every `frameDuration`.
    // Throws CaptureError when the device refuses.
    virtual void startStreaming(const DeviceFormat& format, video::MediaTime frameDuration) = 0;
    // Waits for the next frame; nothing once `stop` is requested. Throws CaptureError when the
    // device fails (unplugged, taken away).
    virtual std::optional<RawFrame> nextFrame(std::stop_token stop) = 0;
    virtual void stopStreaming() = 0;
};

// Where a device's frames come from: a V4L2 node or a synthetic source.
class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;

    // Throws CaptureError when the device has gone.
    virtual void checkAvailable() const = 0;
    // Opens the device; a busy, forbidden or missing device throws the matching CaptureError.
    virtual std::unique_ptr<DeviceConnection> connect() const = 0;
};

} // namespace capture
