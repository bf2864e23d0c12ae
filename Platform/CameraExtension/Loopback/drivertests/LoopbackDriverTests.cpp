// Checks against the real v4l2loopback module; skipped where no node labelled "Glimsora" exists
// (run them in the test virtual machine, where the module is loaded).

#include "Platform/CameraExtension/Loopback/LoopbackTransport.hpp"
#include "Platform/CameraExtension/Loopback/ReaderScan.hpp"
#include "Platform/CameraExtension/Socket/tests/FakeTransportHost.hpp"
#include "Platform/Foundation/HostClock.hpp"
#include "Platform/Foundation/Process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vcam::testing {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> loopbackNode() { return loopback::findLoopbackNode(loopback::systemDeviceTree()); }

using loopback::deviceControl;

// A V4L2 reader as a video-call app is one: mapped buffers, streaming.
class CaptureReader {
public:
    explicit CaptureReader(const fs::path& node) {
        descriptor_ = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (descriptor_ < 0) {
            return;
        }
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (!deviceControl(descriptor_, VIDIOC_G_FMT, &format)) {
            return;
        }
        width_ = static_cast<int>(format.fmt.pix.width);
        height_ = static_cast<int>(format.fmt.pix.height);
        pixelFormat_ = format.fmt.pix.pixelformat;
        bytesPerRow_ = format.fmt.pix.bytesperline;
        v4l2_requestbuffers request{};
        request.count = 2;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (!deviceControl(descriptor_, VIDIOC_REQBUFS, &request)) {
            return;
        }
        for (unsigned int index = 0; index < request.count; ++index) {
            v4l2_buffer buffer{};
            buffer.index = index;
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (!deviceControl(descriptor_, VIDIOC_QUERYBUF, &buffer)) {
                return;
            }
            void* memory = mmap(nullptr, buffer.length, PROT_READ, MAP_SHARED, descriptor_, buffer.m.offset);
            if (memory == MAP_FAILED) {
                return;
            }
            buffers_.emplace_back(static_cast<const std::uint8_t*>(memory), buffer.length);
            deviceControl(descriptor_, VIDIOC_QBUF, &buffer);
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        streaming_ = deviceControl(descriptor_, VIDIOC_STREAMON, &type);
    }
    ~CaptureReader() {
        for (const auto& [memory, length] : buffers_) {
            munmap(const_cast<std::uint8_t*>(memory), length);
        }
        if (descriptor_ >= 0) {
            close(descriptor_);
        }
    }

    bool streaming() const { return streaming_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::uint32_t pixelFormat() const { return pixelFormat_; }

    // The first bytes of the next frame, waiting up to ten seconds.
    std::optional<std::vector<std::uint8_t>> nextFrame() {
        pollfd waiting{descriptor_, POLLIN, 0};
        if (poll(&waiting, 1, 10000) <= 0) {
            return std::nullopt;
        }
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (!deviceControl(descriptor_, VIDIOC_DQBUF, &buffer) || buffer.index >= buffers_.size()) {
            return std::nullopt;
        }
        const std::uint8_t* memory = buffers_[buffer.index].first;
        std::vector<std::uint8_t> start(memory, memory + std::min<std::size_t>(bytesPerRow_, buffer.bytesused));
        deviceControl(descriptor_, VIDIOC_QBUF, &buffer);
        return start;
    }

private:
    int descriptor_ = -1;
    int width_ = 0;
    int height_ = 0;
    std::uint32_t pixelFormat_ = 0;
    std::size_t bytesPerRow_ = 0;
    std::vector<std::pair<const std::uint8_t*, std::size_t>> buffers_;
    bool streaming_ = false;
};

video::PixelBufferRef solidBGRA(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    video::PixelBufferRef image = video::PixelBuffer::create(width, height, video::kPixelFormat32BGRA).buffer;
    video::PixelBufferLock lock(*image);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = lock.data<std::uint8_t>() + y * image->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            row[x * 4] = blue;
            row[x * 4 + 1] = green;
            row[x * 4 + 2] = red;
            row[x * 4 + 3] = 255;
        }
    }
    return image;
}

bool advertisesCapture(const fs::path& node) {
    const int descriptor = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    v4l2_capability capabilities{};
    const bool asked = descriptor >= 0 && deviceControl(descriptor, VIDIOC_QUERYCAP, &capabilities);
    if (descriptor >= 0) {
        close(descriptor);
    }
    const std::uint32_t caps =
        (capabilities.capabilities & V4L2_CAP_DEVICE_CAPS) ? capabilities.device_caps : capabilities.capabilities;
    return asked && (caps & V4L2_CAP_VIDEO_CAPTURE);
}

TEST(LoopbackDriverTests, AReaderGetsTheWritersFramesAsYUYV) {
    const std::optional<fs::path> node = loopbackNode();
    if (!node) {
        GTEST_SKIP() << "no v4l2loopback device labelled Glimsora";
    }
    loopback::LoopbackWriter writer(*node, loopback::OutputFormat::make(640, 360, video::MediaTime::make(1, 30)));
    // Listed by apps (exclusive_caps=1) from the first black frame on.
    EXPECT_TRUE(advertisesCapture(*node));

    CaptureReader reader(*node);
    ASSERT_TRUE(reader.streaming());
    EXPECT_EQ(reader.width(), 640);
    EXPECT_EQ(reader.height(), 360);
    EXPECT_EQ(reader.pixelFormat(), static_cast<std::uint32_t>(V4L2_PIX_FMT_YUYV));

    const video::PixelBufferRef red = solidBGRA(640, 360, 0, 0, 255);
    std::optional<std::vector<std::uint8_t>> frame;
    for (int attempt = 0; attempt < 20 && !(frame && (*frame)[0] == 82); ++attempt) {
        writer.writeFrame(*red);
        frame = reader.nextFrame();
    }
    ASSERT_TRUE(frame);
    EXPECT_EQ(std::vector<std::uint8_t>(frame->begin(), frame->begin() + 4), (std::vector<std::uint8_t>{82, 90, 82, 240}));

    // A late frame: the last image is shown again.
    for (int repeat = 0; repeat < 3; ++repeat) {
        writer.repeatFrame();
        frame = reader.nextFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ((*frame)[0], 82) << "repeat " << repeat;
    }
    // After black, a repeat stays black (luma 16).
    for (int attempt = 0; attempt < 20 && !(frame && (*frame)[0] == 16); ++attempt) {
        writer.writeBlack();
        frame = reader.nextFrame();
    }
    ASSERT_TRUE(frame);
    ASSERT_EQ((*frame)[0], 16);
    writer.repeatFrame();
    frame = reader.nextFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)[0], 16);
}

TEST(LoopbackDriverTests, TheTransportStartsAndStopsForAReaderProcess) {
    const std::optional<fs::path> node = loopbackNode();
    if (!node) {
        GTEST_SKIP() << "no v4l2loopback device labelled Glimsora";
    }
    FakeTransportHost host;
    LoopbackTransport transport;
    transport.start(host);
    ASSERT_TRUE(waitUntil([&] { return advertisesCapture(*node); }));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CaptureReader reader(*node);
        if (!reader.streaming()) {
            _exit(1);
        }
        for (;;) {
            reader.nextFrame();
        }
    }
    const bool started = waitUntil([&] { return host.starts().size() == 1; });
    const std::optional<loopback::NodeIdentity> identity = loopback::nodeIdentity(*node);
    ASSERT_TRUE(identity);
    const std::vector<loopback::NodeUser> users = loopback::scanNodeUsers("/proc", *identity, getpid());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(started);
    EXPECT_EQ(users, (std::vector<loopback::NodeUser>{{child, true}}));
    EXPECT_EQ(host.connected().front().pid, child);
    EXPECT_TRUE(waitUntil([&] { return host.disconnected().size() == 1; }));
    transport.stop();
}

TEST(LoopbackDriverTests, AttachesWhenTheModuleIsLoadedLater) {
    const std::optional<fs::path> node = loopbackNode();
    if (!node || geteuid() != 0) {
        GTEST_SKIP() << "needs the v4l2loopback module and root to reload it";
    }
    const auto run = [](const std::vector<std::string>& arguments) {
        const std::optional<foundation::ProcessTermination> end = foundation::runProcess("modprobe", arguments);
        return end && end->succeeded();
    };
    if (!run({"-r", "v4l2loopback"})) {
        GTEST_SKIP() << "the module cannot be unloaded here";
    }
    FakeTransportHost host;
    LoopbackTransport transport;
    transport.start(host);
    ASSERT_TRUE(run({"v4l2loopback", "exclusive_caps=1", "card_label=Glimsora", "video_nr=10"}));
    const std::uint64_t loaded = foundation::hostTimeNanoseconds();
    ASSERT_TRUE(waitUntil([&] { return advertisesCapture(*node); }));
    std::printf("attached %.0f ms after the module was loaded\n", foundation::millisecondsSince(loaded));
    transport.stop();
}

} // namespace
} // namespace vcam::testing
