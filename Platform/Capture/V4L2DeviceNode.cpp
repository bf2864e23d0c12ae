#include "Platform/Capture/V4L2DeviceNode.hpp"

#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Capture/V4L2Formats.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace capture::v4l2 {

namespace {

// Enumerations end with EINVAL; a driver that never says so must not keep us looping.
constexpr __u32 enumerationLimit = 512;

template <typename Entry, typename Prepare>
std::vector<Entry> enumerate(const DeviceNode& node, unsigned long request, Prepare prepare) {
    std::vector<Entry> entries;
    for (__u32 index = 0; index < enumerationLimit; ++index) {
        Entry entry{};
        prepare(entry);
        entry.index = index;
        if (!node.control(request, &entry)) {
            break;
        }
        entries.push_back(entry);
    }
    return entries;
}

} // namespace

DeviceNode::DeviceNode(int descriptor, std::filesystem::path path) : descriptor_(descriptor), path_(std::move(path)) {}

DeviceNode DeviceNode::open(const std::filesystem::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        throw captureErrorFromErrno(errno, "open " + path.string());
    }
    return DeviceNode(descriptor, path);
}

DeviceNode::~DeviceNode() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

DeviceNode::DeviceNode(DeviceNode&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

DeviceNode& DeviceNode::operator=(DeviceNode&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = std::exchange(other.descriptor_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

bool DeviceNode::control(unsigned long request, void* argument) const {
    int result = 0;
    do {
        result = ::ioctl(descriptor_, request, argument);
    } while (result < 0 && errno == EINTR);
    return result >= 0;
}

void DeviceNode::controlOrThrow(unsigned long request, void* argument, const char* name) const {
    if (!control(request, argument)) {
        throw captureErrorFromErrno(errno, std::string(name) + " on " + path_.string());
    }
}

v4l2_capability DeviceNode::capabilities() const {
    v4l2_capability capabilities{};
    controlOrThrow(VIDIOC_QUERYCAP, &capabilities, "VIDIOC_QUERYCAP");
    return capabilities;
}

v4l2_capability DeviceNode::videoCaptureCapabilities() const {
    const v4l2_capability capabilities = this->capabilities();
    // device_caps describes this node; capabilities covers every node of the device.
    const __u32 nodeCaps = (capabilities.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capabilities.device_caps
                                                                                   : capabilities.capabilities;
    if ((nodeCaps & V4L2_CAP_VIDEO_CAPTURE) == 0 || (nodeCaps & V4L2_CAP_STREAMING) == 0) {
        throw CaptureError(CaptureError::Code::notACaptureDevice,
                           path_.string() + " is not a video capture device that can stream.");
    }
    return capabilities;
}

std::vector<DeviceFormat> DeviceNode::convertibleFormats() const {
    std::vector<DeviceFormat> formats;
    const auto descriptions = enumerate<v4l2_fmtdesc>(
        *this, VIDIOC_ENUM_FMT, [](v4l2_fmtdesc& entry) { entry.type = V4L2_BUF_TYPE_VIDEO_CAPTURE; });
    for (const v4l2_fmtdesc& description : descriptions) {
        const video::OSType subType = fourCCFromV4L2(description.pixelformat);
        // A V4L2 code that happens to read "BGRA" would not be Core Video's BGRA layout.
        if (!isConvertibleMediaSubType(subType) || subType == kMediaSubTypeBGRA) {
            continue;
        }
        const auto sizeEntries = enumerate<v4l2_frmsizeenum>(
            *this, VIDIOC_ENUM_FRAMESIZES,
            [&](v4l2_frmsizeenum& entry) { entry.pixel_format = description.pixelformat; });
        for (const FrameSize& size : frameSizes(sizeEntries)) {
            const auto intervalEntries =
                enumerate<v4l2_frmivalenum>(*this, VIDIOC_ENUM_FRAMEINTERVALS, [&](v4l2_frmivalenum& entry) {
                    entry.pixel_format = description.pixelformat;
                    entry.width = static_cast<__u32>(size.width);
                    entry.height = static_cast<__u32>(size.height);
                });
            formats.push_back(DeviceFormat{size.width, size.height, subType, frameRateRanges(intervalEntries)});
        }
    }
    return formats;
}

std::string fieldText(const __u8* field, std::size_t size) {
    const auto* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, size));
}

} // namespace capture::v4l2
