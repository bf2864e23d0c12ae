#pragma once

#include "Platform/Capture/CaptureTypes.hpp"

#include <linux/videodev2.h>

#include <filesystem>
#include <string>
#include <vector>

namespace capture::v4l2 {

// An open V4L2 device node (/dev/videoN), closed when the object goes.
class DeviceNode {
public:
    // Opens the node for reading and writing without blocking. A missing, forbidden or busy node
    // throws the matching CaptureError.
    static DeviceNode open(const std::filesystem::path& path);

    ~DeviceNode();
    DeviceNode(DeviceNode&& other) noexcept;
    DeviceNode& operator=(DeviceNode&& other) noexcept;
    DeviceNode(const DeviceNode&) = delete;
    DeviceNode& operator=(const DeviceNode&) = delete;

    int descriptor() const { return descriptor_; }
    const std::filesystem::path& path() const { return path_; }

    // Runs an ioctl, again when a signal interrupts it; false with errno set when it fails.
    bool control(unsigned long request, void* argument) const;
    // The same, throwing the CaptureError for errno, naming `name`, when it fails.
    void controlOrThrow(unsigned long request, void* argument, const char* name) const;

    // VIDIOC_QUERYCAP; a node that is no V4L2 device throws notACaptureDevice.
    v4l2_capability capabilities() const;
    // The same, and a node that cannot capture video (a metadata node, an output-only loopback)
    // throws notACaptureDevice too.
    v4l2_capability videoCaptureCapabilities() const;

    // The formats this layer can convert, one per pixel format and size, in the driver's order.
    std::vector<DeviceFormat> convertibleFormats() const;

private:
    DeviceNode(int descriptor, std::filesystem::path path);

    int descriptor_ = -1;
    std::filesystem::path path_;
};

// The text of a fixed-size, possibly unterminated V4L2 string field.
std::string fieldText(const __u8* field, std::size_t size);

} // namespace capture::v4l2
