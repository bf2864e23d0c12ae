/*
 * Drives a v4l2loopback node as its producer through V4L2 output streaming with memory-mapped
 * buffers. The constructor sets the YUYV format and rate, then requests and maps the buffers. It
 * queues a black frame and starts streaming before any frame arrives. Each write picks a buffer
 * with nextBuffer, fills it, and hands it to the device with queue, which records it as the last
 * image for repeatFrame. The client-usage calls subscribe to the module's reader-count events and
 * drain them.
 */
#include "Platform/CameraExtension/Loopback/LoopbackWriter.hpp"

#include "Platform/CameraExtension/Loopback/ReaderScan.hpp"
#include "Platform/CameraExtension/Loopback/YUYVConversion.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace vcam::loopback {

namespace {

constexpr unsigned int bufferCount = 4;

// Reads errno right after deviceControl fails, so the exception carries the ioctl's own error
// code.
void controlOrThrow(int descriptor, unsigned long request, void* argument, const char* name) {
    if (!deviceControl(descriptor, request, argument)) {
        throw std::system_error(errno, std::generic_category(), name);
    }
}

} // namespace

bool deviceControl(int descriptor, unsigned long request, void* argument) {
    int result = 0;
    // The ioctl is retried only for EINTR; any other failure returns false with errno left as the
    // ioctl set it.
    do {
        result = ioctl(descriptor, request, argument);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

OutputFormat OutputFormat::make(int width, int height, video::MediaTime frameDuration) {
    // Masking with ~1 drops the low bit: 641 becomes 640, and 1 becomes 0, which is then raised to
    // 2; a height of 0 or below becomes 1.
    return OutputFormat{std::max(2, width & ~1), std::max(1, height), frameDuration};
}

// The node is opened non-blocking, so VIDIOC_DQBUF and VIDIOC_DQEVENT fail at once instead of
// waiting when nothing is ready.
LoopbackWriter::LoopbackWriter(const std::filesystem::path& node, const OutputFormat& format) : format_(format) {
    descriptor_ = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (descriptor_ < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + node.string());
    }
    try {
        v4l2_format requested{};
        requested.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        requested.fmt.pix.width = static_cast<__u32>(format.width);
        requested.fmt.pix.height = static_cast<__u32>(format.height);
        requested.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
        requested.fmt.pix.field = V4L2_FIELD_NONE;
        requested.fmt.pix.bytesperline = static_cast<__u32>(format.width * 2);
        requested.fmt.pix.sizeimage = static_cast<__u32>(format.width * 2 * format.height);
        requested.fmt.pix.colorspace = V4L2_COLORSPACE_SMPTE170M;
        requested.fmt.pix.ycbcr_enc = V4L2_YCBCR_ENC_601;
        requested.fmt.pix.quantization = V4L2_QUANTIZATION_LIM_RANGE;
        controlOrThrow(descriptor_, VIDIOC_S_FMT, &requested, "VIDIOC_S_FMT");
        // VIDIOC_S_FMT may adjust the request to what the device accepts. A changed size or pixel
        // format means another producer fixed the format, which is reported as EBUSY.
        if (requested.fmt.pix.width != static_cast<__u32>(format.width) ||
            requested.fmt.pix.height != static_cast<__u32>(format.height) ||
            requested.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV) {
            throw std::system_error(EBUSY, std::generic_category(), "the device kept another format");
        }
        // The driver's row stride is used when it is wider than the packed row. For 640 pixels the
        // packed row is 1280 bytes, and a reported 1344 is kept. For 640x480 at 1280 bytes per
        // row, imageBytes_ is 614400.
        bytesPerRow_ = std::max<std::size_t>(requested.fmt.pix.bytesperline, static_cast<std::size_t>(format.width) * 2);
        imageBytes_ = bytesPerRow_ * static_cast<std::size_t>(format.height);

        // Readers share one frame interval with us; a device that keeps its own is no failure.
        if (format.frameDuration.isValid() && format.frameDuration.value > 0) {
            v4l2_streamparm rate{};
            rate.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
            // V4L2 gives time per frame as numerator over denominator seconds, so a duration of
            // value 1 and timescale 30 asks for 1/30 s per frame.
            rate.parm.output.timeperframe.numerator = static_cast<__u32>(format.frameDuration.value);
            rate.parm.output.timeperframe.denominator = static_cast<__u32>(format.frameDuration.timescale);
            // The result is ignored on purpose: a device that keeps its own rate still streams.
            deviceControl(descriptor_, VIDIOC_S_PARM, &rate);
        }

        v4l2_requestbuffers request{};
        request.count = bufferCount;
        request.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        request.memory = V4L2_MEMORY_MMAP;
        controlOrThrow(descriptor_, VIDIOC_REQBUFS, &request, "VIDIOC_REQBUFS");
        // The device may grant fewer or more buffers than bufferCount, so the loop follows the
        // count it returned.
        for (unsigned int index = 0; index < request.count; ++index) {
            v4l2_buffer buffer{};
            buffer.index = index;
            buffer.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
            buffer.memory = V4L2_MEMORY_MMAP;
            controlOrThrow(descriptor_, VIDIOC_QUERYBUF, &buffer, "VIDIOC_QUERYBUF");
            // Every buffer must hold a whole image, because writes fill imageBytes_ without
            // checking each length.
            if (buffer.length < imageBytes_) {
                throw std::system_error(EINVAL, std::generic_category(), "loopback buffer too small");
            }
            void* memory = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor_, buffer.m.offset);
            if (memory == MAP_FAILED) {
                throw std::system_error(errno, std::generic_category(), "mmap loopback buffer");
            }
            buffers_.push_back(Buffer{static_cast<std::uint8_t*>(memory), buffer.length, false});
        }
        if (buffers_.empty()) {
            throw std::system_error(ENOMEM, std::generic_category(), "the device gave no buffers");
        }
        // Every buffer starts unqueued, so nextBuffer hands them out in order before it asks the
        // device for one back.
        neverQueued_ = buffers_.size();
        // A frame must be queued before STREAMON, so readers see black from the start.
        writeBlack();
        int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
        controlOrThrow(descriptor_, VIDIOC_STREAMON, &type, "VIDIOC_STREAMON");
    } catch (...) {
        for (const Buffer& buffer : buffers_) {
            munmap(buffer.memory, buffer.length);
        }
        close(descriptor_);
        throw;
    }
}

LoopbackWriter::~LoopbackWriter() {
    int type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    deviceControl(descriptor_, VIDIOC_STREAMOFF, &type);
    for (const Buffer& buffer : buffers_) {
        munmap(buffer.memory, buffer.length);
    }
    close(descriptor_);
}

std::size_t LoopbackWriter::nextBuffer() {
    // Buffers never queued first; then the one the device hands back, or simply the next.
    if (neverQueued_ > 0) {
        // With 4 buffers, neverQueued_ counts 4, 3, 2, 1 and the returned indices are 0, 1, 2, 3.
        return buffers_.size() - neverQueued_--;
    }
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    buffer.memory = V4L2_MEMORY_MMAP;
    // An index the device returns outside the mapped range is ignored, and the round-robin choice
    // is used instead.
    if (deviceControl(descriptor_, VIDIOC_DQBUF, &buffer) && buffer.index < buffers_.size()) {
        return buffer.index;
    }
    roundRobin_ = (roundRobin_ + 1) % buffers_.size();
    return roundRobin_;
}

void LoopbackWriter::queue(std::size_t index) {
    v4l2_buffer buffer{};
    buffer.index = static_cast<__u32>(index);
    buffer.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    buffer.memory = V4L2_MEMORY_MMAP;
    // Each frame is marked as a full image of imageBytes_ bytes.
    buffer.bytesused = static_cast<__u32>(imageBytes_);
    buffer.field = V4L2_FIELD_NONE;
    controlOrThrow(descriptor_, VIDIOC_QBUF, &buffer, "VIDIOC_QBUF");
    lastQueued_ = index;
}

void LoopbackWriter::writeBlack() {
    const std::size_t index = nextBuffer();
    Buffer& buffer = buffers_[index];
    // The black flag lets a buffer already holding black be queued again without refilling it.
    if (!buffer.black) {
        fillYUYVBlack(buffer.memory, bytesPerRow_, format_.width, format_.height);
        buffer.black = true;
    }
    queue(index);
}

void LoopbackWriter::repeatFrame() {
    // With no last image, or a black one, black is written and the flag check in writeBlack avoids
    // refilling.
    if (!lastQueued_ || buffers_[*lastQueued_].black) {
        writeBlack();
        return;
    }
    const std::size_t last = *lastQueued_;
    const std::size_t index = nextBuffer();
    // When the device hands back the buffer that was queued last, its memory still holds that
    // image, so no copy is needed.
    if (index != last) {
        std::memcpy(buffers_[index].memory, buffers_[last].memory, imageBytes_);
        buffers_[index].black = false;
    }
    queue(index);
}

void LoopbackWriter::writeFrame(video::PixelBuffer& bgra) {
    const std::size_t index = nextBuffer();
    Buffer& buffer = buffers_[index];
    // A smaller source is first cleared to black, so the area the conversion does not reach stays
    // black. This gives the padding at the right and bottom.
    const bool fits = bgra.width() >= format_.width && bgra.height() >= format_.height;
    if (!fits) {
        fillYUYVBlack(buffer.memory, bytesPerRow_, format_.width, format_.height);
    }
    {
        video::PixelBufferLock lock(bgra, video::LockFlags::readOnly);
        if (lock.locked() && bgra.pixelFormat() == video::kPixelFormat32BGRA) {
            // The copy is cut to the smaller of the two sizes, with the source width rounded down
            // to even because YUYV pairs pixels. A 1279-wide source into a 1280-wide output
            // converts 1278 columns.
            convertBGRAToYUYV(lock.data<std::uint8_t>(), bgra.bytesPerRow(), buffer.memory, bytesPerRow_,
                              std::min(format_.width, bgra.width() & ~1), std::min(format_.height, bgra.height()));
        }
    }
    buffer.black = false;
    queue(index);
}

bool LoopbackWriter::subscribeToClientUsage() {
    v4l2_event_subscription subscription{};
    subscription.type = clientUsageEventType();
    // SEND_INITIAL makes the module queue the current count at once, so the reader count is known
    // without waiting for a change.
    subscription.flags = V4L2_EVENT_SUB_FL_SEND_INITIAL;
    return deviceControl(descriptor_, VIDIOC_SUBSCRIBE_EVENT, &subscription);
}

std::optional<std::uint32_t> LoopbackWriter::takeClientUsage() {
    std::optional<std::uint32_t> newest;
    v4l2_event event{};
    // Events are dequeued until none is left, and only the newest count is kept; other event types
    // are passed over.
    while (deviceControl(descriptor_, VIDIOC_DQEVENT, &event)) {
        if (const std::optional<std::uint32_t> count = clientUsageCount(event)) {
            newest = count;
        }
    }
    return newest;
}

} // namespace vcam::loopback
