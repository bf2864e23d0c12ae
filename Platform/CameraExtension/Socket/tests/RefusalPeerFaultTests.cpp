// Peers that connect and close in a loop while the daemon refuses clients: out of descriptors or
// at its cap, it logs one episode and keeps its pause.

#include "Platform/CameraExtension/Socket/CameraClient.hpp"
#include "Platform/CameraExtension/Socket/tests/SocketTestSupport.hpp"
#include "Platform/LocalSocket/RefusalLog.hpp"
#include "Platform/LocalSocket/tests/DescriptorShortage.hpp"

#include <sys/un.h>

namespace vcam::testing {
namespace {

using namespace std::chrono_literals;
using localsocket::testing::DescriptorHoard;
using localsocket::testing::LoweredDescriptorLimit;
using localsocket::testing::nextDescriptor;
using socket::CameraClient;

// The log lines of one logger, and a clock that moves only when told.
class SocketPeerFaultRefusalLog : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::Logger::setSink([this](const foundation::LogRecord& record) { lines_.push_back(record.message); });
    }
    void TearDown() override { foundation::Logger::setSink({}); }

    localsocket::RefusalLog makeLog(std::chrono::milliseconds calm) {
        return localsocket::RefusalLog(logger_, "Test socket", calm, [this] { return now_; });
    }

    foundation::Logger logger_{"test", "refusals"};
    localsocket::RefusalLog::Clock::time_point now_{};
    std::vector<std::string> lines_;
};

TEST_F(SocketPeerFaultRefusalLog, AConnectAndCloseLoopIsOneEpisodeCountedWhenItCalmsDown) {
    localsocket::RefusalLog log = makeLog(10s);
    for (int cycle = 0; cycle < 100; ++cycle) {
        log.refused("out of descriptors");
        now_ += 100ms;
        log.served();
        now_ += 100ms;
    }
    EXPECT_EQ(lines_, std::vector<std::string>{"Test socket refuses new clients: out of descriptors"});

    now_ += 10s;
    log.served();
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[1], "Test socket refused 100 clients over 19 s");
}

TEST_F(SocketPeerFaultRefusalLog, ARefusalAfterALongCalmStartsANewEpisode) {
    localsocket::RefusalLog log = makeLog(10s);
    log.refused("at the cap", 3);
    now_ += 10s;
    log.refused("at the cap");
    EXPECT_EQ(lines_, (std::vector<std::string>{"Test socket refuses new clients: at the cap",
                                                "Test socket refused 3 clients over 0 s",
                                                "Test socket refuses new clients: at the cap"}));
}

// Connects a socket made beforehand, so that it needs no descriptor while none is left.
void connectPrepared(int descriptor, const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // Its failure shows as a refusal missing.
    [[maybe_unused]] const int connected = connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// Pauses and episodes that outlast any test.
class SocketPeerFaultOutOfDescriptors : public SocketTransportFixture {
protected:
    socket::ServerLimits limits() const override {
        socket::ServerLimits limits;
        limits.acceptPause = {24h, 24h};
        return limits;
    }
};

TEST_F(SocketPeerFaultOutOfDescriptors, ConnectionsThatCloseDuringThePauseNeitherEndItNorLogAgain) {
    CameraClient bystander(socketPath());
    auto held = std::make_unique<CameraClient>(socketPath());
    std::vector<int> prepared;
    for (int index = 0; index < 3; ++index) {
        prepared.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    }
    const std::size_t connectedBefore = host_.connected().size();
    // Checked once descriptors are back, so that a failure can be reported.
    bool refusedTheFirst = false;
    bool heldLeft = false;
    std::size_t connectedWhileShort = 0;
    {
        const LoweredDescriptorLimit limit(nextDescriptor() + 16);
        const DescriptorHoard hoard;
        connectPrepared(prepared[0], socketPath());
        refusedTheFirst = waitUntil([&] { return logLines("could not accept").size() == 1; });

        // A loop's connection closes and frees its descriptor; more of the loop's connections come.
        held.reset();
        heldLeft = waitUntil([&] { return host_.disconnected().size() == 1; });
        for (std::size_t index = 1; index < prepared.size(); ++index) {
            connectPrepared(prepared[index], socketPath());
            // Answered only after the daemon has seen the connection come.
            bystander.formats(FakeTransportHost::streamID);
        }
        connectedWhileShort = host_.connected().size() - connectedBefore;
    }
    EXPECT_TRUE(refusedTheFirst);
    EXPECT_TRUE(heldLeft);
    EXPECT_EQ(logLines("could not accept").size(), 1u);
    EXPECT_EQ(connectedWhileShort, 0u) << "the pause ended while descriptors were short";
    for (const int descriptor : prepared) {
        close(descriptor);
    }
}

} // namespace
} // namespace vcam::testing
