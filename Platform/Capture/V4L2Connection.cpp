#include "Platform/Capture/V4L2Connection.hpp"

#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Capture/V4L2Formats.hpp"
#include "Platform/Foundation/HostClock.hpp"
#include "Platform/Foundation/Mutex.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <poll.h>
#include <sys/mman.h>
#include <utility>

namespace capture::v4l2 {

namespace {

constexpr __u32 requestedBufferCount = 4;
// How often a wait for the next frame looks whether it should stop.
constexpr int pollIntervalMilliseconds = 100;

v4l2_requestbuffers bufferRequest(__u32 count) {
    v4l2_requestbuffers request{};
    request.count = count;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    return request;
}

v4l2_buffer bufferDescription(__u32 index) {
    v4l2_buffer buffer{};
    buffer.index = index;
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    return buffer;
}

// The nodes this process streams from. A new input for one of them belongs to a session that is
// being reconfigured and takes the stream over at its commit, so it does not count as busy.
foundation::Mutex streamingNodesMutex;
std::set<std::string> streamingNodes GLIMSORA_GUARDED_BY(streamingNodesMutex);

bool streamedByThisProcess(const std::filesystem::path& node) {
    foundation::LockGuard lock(streamingNodesMutex);
    return streamingNodes.contains(node.string());
}

void setStreamedByThisProcess(const std::filesystem::path& node, bool streaming) {
    foundation::LockGuard lock(streamingNodesMutex);
    if (streaming) {
        streamingNodes.insert(node.string());
    } else {
        streamingNodes.erase(node.string());
    }
}

std::uint64_t captureTime(const v4l2_buffer& buffer) {
    // Monotonic driver time stamps are on the host clock already and closer to the exposure.
    if ((buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC &&
        buffer.timestamp.tv_sec >= 0 && buffer.timestamp.tv_usec >= 0) {
        return static_cast<std::uint64_t>(buffer.timestamp.tv_sec) * 1'000'000'000u +
               static_cast<std::uint64_t>(buffer.timestamp.tv_usec) * 1'000u;
    }
    return foundation::hostTimeNanoseconds();
}

} // namespace

Connection::Connection(const std::filesystem::path& path) : node_(DeviceNode::open(path)) {
    node_.videoCaptureCapabilities();
    // Asking for no buffers changes nothing, but fails with EBUSY while another program streams.
    auto probe = bufferRequest(0);
    if (!streamedByThisProcess(path) && !node_.control(VIDIOC_REQBUFS, &probe) && errno == EBUSY) {
        throw captureErrorFromErrno(EBUSY, "VIDIOC_REQBUFS on " + path.string());
    }
}

Connection::~Connection() {
    stopStreaming();
}

void Connection::startStreaming(const DeviceFormat& format, video::MediaTime frameDuration) {
    stopStreaming();
    try {
        setFormat(format);
        setFrameDuration(frameDuration);
        mapAndQueueBuffers();
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        node_.controlOrThrow(VIDIOC_STREAMON, &type, "VIDIOC_STREAMON");
        streaming_ = true;
        setStreamedByThisProcess(node_.path(), true);
    } catch (...) {
        releaseBuffers();
        throw;
    }
}

void Connection::setFormat(const DeviceFormat& format) {
    v4l2_format request{};
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.fmt.pix.width = static_cast<__u32>(format.width);
    request.fmt.pix.height = static_cast<__u32>(format.height);
    request.fmt.pix.pixelformat = v4l2FromFourCC(format.mediaSubType);
    request.fmt.pix.field = V4L2_FIELD_ANY;
    if (!node_.control(VIDIOC_S_FMT, &request)) {
        if (errno == EINVAL) {
            throw CaptureError(CaptureError::Code::unsupportedFormat,
                               node_.path().string() + " refused the format " + video::fourCCText(format.mediaSubType) +
                                   " " + std::to_string(format.width) + "x" + std::to_string(format.height) + ".",
                               EINVAL);
        }
        throw captureErrorFromErrno(errno, "VIDIOC_S_FMT on " + node_.path().string());
    }
    if (request.fmt.pix.pixelformat != v4l2FromFourCC(format.mediaSubType)) {
        throw CaptureError(CaptureError::Code::unsupportedFormat,
                           node_.path().string() + " cannot deliver " + video::fourCCText(format.mediaSubType) + ".");
    }
    // The driver may have adjusted the size; frames carry what it really sends.
    pixelFormat_ = format.mediaSubType;
    width_ = static_cast<int>(request.fmt.pix.width);
    height_ = static_cast<int>(request.fmt.pix.height);
    bytesPerRow_ = request.fmt.pix.bytesperline;
    if (bytesPerRow_ == 0 && pixelFormat_ == kMediaSubTypeYUYV) {
        bytesPerRow_ = static_cast<std::size_t>((width_ + 1) / 2) * 4;
    } else if (bytesPerRow_ == 0 && pixelFormat_ == kMediaSubTypeNV12) {
        bytesPerRow_ = static_cast<std::size_t>(width_);
    }
    fullRange_ = request.fmt.pix.quantization == V4L2_QUANTIZATION_FULL_RANGE;
}

void Connection::setFrameDuration(video::MediaTime frameDuration) {
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const v4l2_fract interval = frameInterval(frameDuration);
    if (interval.denominator == 0 || !node_.control(VIDIOC_G_PARM, &parameters) ||
        (parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) == 0) {
        return; // the device runs at its own rate
    }
    parameters.parm.capture.timeperframe = interval;
    // A refusal leaves the device at its current rate, which still delivers frames.
    node_.control(VIDIOC_S_PARM, &parameters);
}

void Connection::mapAndQueueBuffers() {
    auto request = bufferRequest(requestedBufferCount);
    node_.controlOrThrow(VIDIOC_REQBUFS, &request, "VIDIOC_REQBUFS");
    buffersRequested_ = true;
    if (request.count < 2) {
        throw CaptureError(CaptureError::Code::deviceFailure,
                           node_.path().string() + " gave too few capture buffers (" + std::to_string(request.count) + ").");
    }
    for (__u32 index = 0; index < request.count; ++index) {
        auto buffer = bufferDescription(index);
        node_.controlOrThrow(VIDIOC_QUERYBUF, &buffer, "VIDIOC_QUERYBUF");
        void* start = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, node_.descriptor(),
                           static_cast<off_t>(buffer.m.offset));
        if (start == MAP_FAILED) {
            throw captureErrorFromErrno(errno, "mmap of a buffer of " + node_.path().string());
        }
        buffers_.push_back(MappedBuffer{start, buffer.length});
    }
    for (__u32 index = 0; index < buffers_.size(); ++index) {
        queue(index);
    }
}

void Connection::queue(__u32 index) {
    auto buffer = bufferDescription(index);
    node_.controlOrThrow(VIDIOC_QBUF, &buffer, "VIDIOC_QBUF");
}

std::optional<RawFrame> Connection::nextFrame(std::stop_token stop) {
    if (!streaming_) {
        return std::nullopt;
    }
    if (heldBuffer_) {
        // The caller is done with the previous frame: give its buffer back to the driver.
        queue(*std::exchange(heldBuffer_, std::nullopt));
    }
    while (!stop.stop_requested()) {
        pollfd waiting{node_.descriptor(), POLLIN, 0};
        const int ready = poll(&waiting, 1, pollIntervalMilliseconds);
        if (ready < 0 && errno != EINTR) {
            throw captureErrorFromErrno(errno, "poll on " + node_.path().string());
        }
        if (ready <= 0) {
            continue;
        }
        auto buffer = bufferDescription(0);
        if (!node_.control(VIDIOC_DQBUF, &buffer)) {
            if (errno == EAGAIN) {
                continue;
            }
            throw captureErrorFromErrno(errno, "VIDIOC_DQBUF on " + node_.path().string());
        }
        if (buffer.index >= buffers_.size()) {
            throw CaptureError(CaptureError::Code::deviceFailure,
                               node_.path().string() + " returned an unknown buffer.");
        }
        if ((buffer.flags & V4L2_BUF_FLAG_ERROR) != 0 || buffer.bytesused == 0) {
            queue(buffer.index); // a damaged or empty frame: skip it
            continue;
        }
        heldBuffer_ = buffer.index;
        const MappedBuffer& mapped = buffers_[buffer.index];
        const std::size_t size = std::min<std::size_t>(buffer.bytesused, mapped.length);
        return RawFrame{pixelFormat_, width_, height_, bytesPerRow_,
                        std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(mapped.start), size),
                        captureTime(buffer), fullRange_};
    }
    return std::nullopt;
}

void Connection::stopStreaming() {
    if (streaming_) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        node_.control(VIDIOC_STREAMOFF, &type);
        streaming_ = false;
        setStreamedByThisProcess(node_.path(), false);
    }
    releaseBuffers();
}

void Connection::releaseBuffers() {
    heldBuffer_.reset();
    for (const MappedBuffer& buffer : buffers_) {
        munmap(buffer.start, buffer.length);
    }
    buffers_.clear();
    if (std::exchange(buffersRequested_, false)) {
        auto release = bufferRequest(0);
        node_.control(VIDIOC_REQBUFS, &release);
    }
}

} // namespace capture::v4l2
