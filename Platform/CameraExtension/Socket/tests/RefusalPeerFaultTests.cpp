// Peers that connect and close in a loop while the daemon refuses clients: out of descriptors or
// at its cap, it logs one episode and keeps its pause.

#include "Platform/CameraExtension/Socket/CameraClient.hpp"
#include "Platform/CameraExtension/Socket/tests/SocketTestSupport.hpp"
#include "Platform/Foundation/tests/ManualLogTiming.hpp"
#include "Platform/LocalSocket/ListeningSocket.hpp"
#include "Platform/LocalSocket/RefusalLog.hpp"
#include "Platform/LocalSocket/tests/DescriptorShortage.hpp"

#include <atomic>
#include <future>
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

    std::optional<localsocket::RefusalLog> makeLog(std::chrono::milliseconds calm) {
        return std::optional<localsocket::RefusalLog>(std::in_place, logger_, "Test socket", calm, clock_.timing());
    }

    foundation::Logger logger_{"test", "refusals"};
    foundation::testing::ManualLogTiming clock_;
    std::vector<std::string> lines_;
};

TEST_F(SocketPeerFaultRefusalLog, AConnectAndCloseLoopIsOneEpisodeCountedWhenItCalmsDown) {
    auto log = makeLog(10s);
    for (int cycle = 0; cycle < 100; ++cycle) {
        log->refused("out of descriptors");
        clock_.advance(200ms);
    }
    EXPECT_EQ(lines_, std::vector<std::string>{"Test socket refuses new clients: out of descriptors"});

    // Nobody comes after the loop stops: the episode ends all the same.
    clock_.advance(10s);
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[1], "Test socket refused 100 clients over 19 s");
}

TEST_F(SocketPeerFaultRefusalLog, ARefusalAfterALongCalmStartsANewEpisode) {
    auto log = makeLog(10s);
    log->refused("at the cap", 3);
    clock_.skip(10s);
    log->refused("at the cap");
    EXPECT_EQ(lines_, (std::vector<std::string>{"Test socket refuses new clients: at the cap",
                                                "Test socket refused 3 clients over 0 s",
                                                "Test socket refuses new clients: at the cap"}));
}

// A server at a cap of four whose thread waits in its first client's onConnected (at its hello)
// until the test lets it go, so that connections pile up in the listener's queue as they do behind a busy thread.
class SocketPeerFaultAtCapacity : public ::testing::Test {
protected:
    void SetUp() override {
        char folderTemplate[] = "/tmp/glimsora-capacity-XXXXXX";
        ASSERT_NE(mkdtemp(folderTemplate), nullptr);
        folder_ = folderTemplate;
        socket::SocketServer::Callbacks callbacks;
        callbacks.onConnected = [this](std::uint64_t, const StreamingClient&) {
            if (connected_++ == 0) {
                letGo_.get_future().wait();
            }
        };
        callbacks.onRequest = [this](std::uint64_t connection, const StreamingClient&, const socket::Message&) {
            server_->reply(connection, socket::Welcome{socket::protocolVersion, {FakeTransportHost::streamID}});
        };
        callbacks.onDisconnected = [](std::uint64_t, const StreamingClient&) {};
        socket::ServerLimits limits;
        limits.maxConnections = 4;
        server_ = std::make_unique<socket::SocketServer>(socketPath(), std::move(callbacks), limits);
    }

    void TearDown() override {
        letGo();
        server_.reset();
        std::filesystem::remove_all(folder_);
    }

    void letGo() {
        if (!letGone_) {
            letGone_ = true;
            letGo_.set_value();
        }
    }

    std::filesystem::path socketPath() const { return folder_ / "glimsora" / "camera.sock"; }

    std::filesystem::path folder_;
    std::atomic<int> connected_{0};
    std::promise<void> letGo_;
    bool letGone_ = false;
    std::unique_ptr<socket::SocketServer> server_;
};

TEST_F(SocketPeerFaultAtCapacity, ConnectionsWhosePeersLeftBeforeTheyWereTakenLeaveRoomForARealClient) {
    const int first = localsocket::connectLocalSocket(socketPath());
    const std::vector<std::uint8_t> greeting = hello();
    ASSERT_EQ(send(first, greeting.data(), greeting.size(), MSG_NOSIGNAL), static_cast<ssize_t>(greeting.size()));
    ASSERT_TRUE(waitUntil([&] { return connected_ == 1; }));
    // A connect and close loop while the thread is busy: its connections wait, already closed.
    for (int index = 0; index < 8; ++index) {
        close(localsocket::connectLocalSocket(socketPath()));
    }
    const int real = localsocket::connectLocalSocket(socketPath());
    ASSERT_EQ(send(real, greeting.data(), greeting.size(), MSG_NOSIGNAL), static_cast<ssize_t>(greeting.size()));
    letGo();

    socket::MessageAssembler assembler;
    std::optional<socket::Message> answer;
    std::uint8_t buffer[4096];
    for (ssize_t received = 0; !answer && (received = recv(real, buffer, sizeof buffer, 0)) > 0;) {
        assembler.append(buffer, static_cast<std::size_t>(received));
        answer = assembler.next();
    }
    ASSERT_TRUE(answer) << "the connection ended without an answer";
    const auto* failure = std::get_if<socket::Result>(&*answer);
    EXPECT_TRUE(std::holds_alternative<socket::Welcome>(*answer)) << (failure ? failure->error : "another message");
    close(real);
    close(first);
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
        const std::vector<std::uint8_t> greeting = hello();
        for (std::size_t index = 1; index < prepared.size(); ++index) {
            connectPrepared(prepared[index], socketPath());
            // Only a connection that says hello reaches the host.
            [[maybe_unused]] const ssize_t sent =
                send(prepared[index], greeting.data(), greeting.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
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
