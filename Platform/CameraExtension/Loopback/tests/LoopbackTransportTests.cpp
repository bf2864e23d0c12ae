#include "Platform/CameraExtension/Loopback/LoopbackTransport.hpp"
#include "Platform/CameraExtension/Loopback/tests/FakeDeviceTree.hpp"
#include "Platform/CameraExtension/Socket/tests/FakeTransportHost.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vcam::testing {
namespace {

const loopback::NodeCapabilities ourLoopback{"v4l2 loopback", "Glimsora"};

video::SampleBufferRef makeBGRAFrame() {
    return video::makeSampleBuffer(video::PixelBuffer::create(64, 48, video::kPixelFormat32BGRA).buffer,
                                   video::MediaTime::make(1, 30));
}

// What the transport did to the device, kept by the test's stand-in for it.
struct OutputRecord {
    std::mutex mutex;
    std::vector<std::pair<fs::path, loopback::OutputFormat>> opened;
    int blackFrames = 0;
    int frames = 0;
    int repeatedFrames = 0;
};

// Reader counts reported the way v4l2loopback 0.13 does, for a stand-in device: each count the
// test posts travels as TCP urgent data, which poll() reports as POLLPRI, like a V4L2 event.
class UsageEvents {
public:
    UsageEvents() {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        sender_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connect(sender_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        receiver_ = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        close(listener);
    }
    ~UsageEvents() {
        close(sender_);
        close(receiver_);
    }
    void post(std::uint8_t count) const { send(sender_, &count, 1, MSG_OOB); }
    int descriptor() const { return receiver_; }
    std::optional<std::uint32_t> take() const {
        std::uint8_t count = 0;
        if (recv(receiver_, &count, 1, MSG_OOB | MSG_DONTWAIT) != 1) {
            return std::nullopt;
        }
        return count;
    }

private:
    int sender_ = -1;
    int receiver_ = -1;
};

class RecordingOutput : public loopback::LoopbackOutput {
public:
    RecordingOutput(std::shared_ptr<OutputRecord> record, loopback::OutputFormat format,
                    std::shared_ptr<const UsageEvents> events)
        : record_(std::move(record)), format_(format), events_(std::move(events)) {}
    int descriptor() const override { return events_ ? events_->descriptor() : -1; }
    const loopback::OutputFormat& format() const override { return format_; }
    void writeFrame(video::PixelBuffer&) override {
        std::lock_guard lock(record_->mutex);
        ++record_->frames;
    }
    void writeBlack() override {
        std::lock_guard lock(record_->mutex);
        ++record_->blackFrames;
    }
    void repeatFrame() override {
        std::lock_guard lock(record_->mutex);
        ++record_->repeatedFrames;
    }
    bool subscribeToClientUsage() override { return events_ != nullptr; }
    std::optional<std::uint32_t> takeClientUsage() override { return events_ ? events_->take() : std::nullopt; }

private:
    std::shared_ptr<OutputRecord> record_;
    loopback::OutputFormat format_;
    std::shared_ptr<const UsageEvents> events_;
};

class LoopbackTransportTest : public ::testing::Test {
protected:
    LoopbackTransportTest() {
        LoopbackOptions options;
        options.deviceTree = tree_.deviceTree();
        options.procRoot = tree_.proc();
        options.openOutput = [this](const fs::path& node, const loopback::OutputFormat& format) {
            std::lock_guard lock(record_->mutex);
            record_->opened.emplace_back(node, format);
            return std::make_unique<RecordingOutput>(record_, format, events_);
        };
        transport_ = std::make_unique<LoopbackTransport>(std::move(options));
    }

    fs::path node() const { return tree_.dev() / "video10"; }
    // Opening the node wakes the transport, as a reader's open would.
    void touchNode() { close(open(node().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC)); }

    void startAttached() {
        tree_.addNode("video10", "Glimsora", ourLoopback);
        transport_->start(host_);
        ASSERT_TRUE(waitUntil([&] { return !opened().empty(); }));
    }

    std::vector<std::pair<fs::path, loopback::OutputFormat>> opened() {
        std::lock_guard lock(record_->mutex);
        return record_->opened;
    }
    int blackFrames() {
        std::lock_guard lock(record_->mutex);
        return record_->blackFrames;
    }
    int frames() {
        std::lock_guard lock(record_->mutex);
        return record_->frames;
    }
    int repeatedFrames() {
        std::lock_guard lock(record_->mutex);
        return record_->repeatedFrames;
    }

    FakeDeviceTree tree_;
    std::shared_ptr<OutputRecord> record_ = std::make_shared<OutputRecord>();
    // Set before the start for a device that reports its readers.
    std::shared_ptr<const UsageEvents> events_;
    FakeTransportHost host_;
    std::unique_ptr<LoopbackTransport> transport_;
};

TEST_F(LoopbackTransportTest, WaitsForTheModuleAndAttachesWhenItsNodeAppears) {
    tree_.addNode("video0", "Integrated Camera", loopback::NodeCapabilities{"uvcvideo", "Integrated Camera"});
    transport_->start(host_);
    EXPECT_TRUE(opened().empty());

    tree_.addNode("video10", "Glimsora", ourLoopback);
    ASSERT_TRUE(waitUntil([&] { return !opened().empty(); }));
    EXPECT_EQ(opened().front().first, node());
    // The stream's active format (index 0 of the host's) at its frame duration.
    EXPECT_EQ(opened().front().second, (loopback::OutputFormat{1280, 720, video::MediaTime::make(1, 30)}));
    // Nobody reads: black frames keep the device listed.
    EXPECT_TRUE(waitUntil([&] { return blackFrames() >= 3; }));
    EXPECT_TRUE(host_.connected().empty());
}

TEST_F(LoopbackTransportTest, EachReaderIsAClientThatStartsAndLeavesOnce) {
    startAttached();
    tree_.addProcess(4242, node(), true, "zoom");
    tree_.addProcess(4343, node(), false, "v4l2-ctl"); // only looks at the device
    tree_.addProcess(getpid(), node(), true);         // ourselves
    touchNode();
    ASSERT_TRUE(waitUntil([&] { return host_.starts().size() == 1; }));
    const StreamingClient reader = host_.connected().front();
    EXPECT_EQ(reader.pid, 4242);
    EXPECT_EQ(reader.signingID, "zoom");
    EXPECT_EQ(host_.starts(), std::vector<std::string>{reader.clientID});

    transport_->send(FakeTransportHost::streamID, {reader.clientID}, makeBGRAFrame());
    EXPECT_TRUE(waitUntil([&] { return frames() == 1; }));

    // Unmapping is seen by the poll while the process still holds the node; no file event comes.
    tree_.setMapped(4242, node(), false);
    ASSERT_TRUE(waitUntil([&] { return host_.disconnected().size() == 1; }));
    EXPECT_EQ(host_.disconnected().front(), reader.clientID);
    EXPECT_EQ(host_.connected().size(), 1u);

    tree_.addProcess(4444, node(), true, "firefox-esr");
    touchNode();
    ASSERT_TRUE(waitUntil([&] { return host_.starts().size() == 2; }));
    transport_->stop();
    EXPECT_EQ(host_.disconnected().size(), 2u);
    EXPECT_EQ(host_.disconnected().back(), host_.connected().back().clientID);
}

TEST_F(LoopbackTransportTest, ALateFrameShowsTheLastOneAgainUntilTheReaderLeaves) {
    startAttached();
    tree_.addProcess(4242, node(), true, "zoom");
    touchNode();
    ASSERT_TRUE(waitUntil([&] { return host_.starts().size() == 1; }));
    transport_->send(FakeTransportHost::streamID, host_.starts(), makeBGRAFrame());
    ASSERT_TRUE(waitUntil([&] { return frames() == 1; }));

    // No frame follows: every interval shows the last one again, never black.
    const int blackBefore = blackFrames();
    const int repeatedBefore = repeatedFrames();
    ASSERT_TRUE(waitUntil([&] { return repeatedFrames() >= repeatedBefore + 3; }));
    EXPECT_EQ(blackFrames(), blackBefore);

    // Without a reader the device goes back to black.
    tree_.setMapped(4242, node(), false);
    ASSERT_TRUE(waitUntil([&] { return host_.disconnected().size() == 1; }));
    const int repeatedWhileRead = repeatedFrames();
    ASSERT_TRUE(waitUntil([&] { return blackFrames() >= blackBefore + 3; }));
    EXPECT_EQ(repeatedFrames(), repeatedWhileRead);
}

TEST_F(LoopbackTransportTest, TheModulesReaderCountDecidesWhereItReportsOne) {
    events_ = std::make_shared<UsageEvents>();
    startAttached();
    // The module says someone streams; /proc shows nobody (a process of another user, say).
    events_->post(1);
    ASSERT_TRUE(waitUntil([&] { return host_.starts().size() == 1; }));
    EXPECT_EQ(host_.connected().front().pid, 0);
    EXPECT_EQ(host_.connected().front().signingID, std::nullopt);

    // Nobody streams any more, whatever /proc still shows mapped.
    tree_.addProcess(4242, node(), true, "zoom");
    events_->post(0);
    ASSERT_TRUE(waitUntil([&] { return host_.disconnected().size() == 1; }));
    events_->post(1);
    ASSERT_TRUE(waitUntil([&] { return host_.starts().size() == 2; }));
    EXPECT_EQ(host_.connected().back().pid, 4242);
    EXPECT_EQ(host_.connected().back().signingID, "zoom");
}

TEST_F(LoopbackTransportTest, TheOutputFollowsTheStreamsActiveFormat) {
    startAttached();
    host_.setProperties(FakeTransportHost::streamID, "reader", StreamProperties{1, video::MediaTime::make(1, 15), std::nullopt});
    transport_->propertiesChanged(FakeTransportHost::streamID, StreamProperties{1, std::nullopt, std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return opened().size() == 2; }));
    EXPECT_EQ(opened().back().second, (loopback::OutputFormat{640, 360, video::MediaTime::make(1, 15)}));
}

} // namespace
} // namespace vcam::testing
