/*
 * Tests the socket transport end to end. Each test uses a fixture that serves `host_` on
 * `socketPath()` through `transport_`, connects real CameraClient objects to it, and checks what
 * the host records (connects, starts, stops, disconnects) and what comes back to the clients.
 * Frames enter through `sendFrame` and leave through `nextFrame` with a timeout. Effects that land
 * on the transport's own threads are polled with `waitUntil`. Several tests fork a child process
 * so that a crash, a foreign pid or another user can be checked against the host's records.
 */
#include "Platform/CameraExtension/Socket/CameraClient.hpp"
#include "Platform/CameraExtension/Socket/tests/SocketTestSupport.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vcam::testing {
namespace {

using socket::CameraClient;
using socket::CameraClientError;

// Gives the fixture a suite name of its own.
class SocketTransportTest : public SocketTransportFixture {};

TEST_F(SocketTransportTest, ListsFormatsAndReadsAndSetsProperties) {
    CameraClient client(socketPath());
    ASSERT_EQ(client.streamIDs(), std::vector<std::string>{FakeTransportHost::streamID});
    EXPECT_EQ(client.formats(FakeTransportHost::streamID), host_.formats(FakeTransportHost::streamID));

    // Asks for format index 1 and a frame duration of one fifteenth of a second, and leaves the
    // third property unset.
    client.setProperties(FakeTransportHost::streamID, StreamProperties{1, video::MediaTime::make(1, 15), std::nullopt});
    const StreamProperties properties = client.properties(FakeTransportHost::streamID);
    EXPECT_EQ(properties.activeFormatIndex, 1);
    EXPECT_EQ(properties.frameDuration, video::MediaTime::make(1, 15));

    // The host's refusal reaches the client with its own text, and the connection stays usable.
    try {
        // The host lists two formats (checked in the next test), so index 5 lies outside the
        // catalog and is refused.
        client.setProperties(FakeTransportHost::streamID, StreamProperties{5, std::nullopt, std::nullopt});
        ADD_FAILURE() << "an index outside the catalog was accepted";
    } catch (const CameraClientError& error) {
        EXPECT_STREQ(error.what(), "Invalid Glimsora active format index 5.");
    }
    // An unknown stream is refused too. The index read back afterwards is still 1, which shows
    // that neither refusal changed the state or broke the connection.
    EXPECT_THROW(client.formats("no such stream"), CameraClientError);
    EXPECT_EQ(client.properties(FakeTransportHost::streamID).activeFormatIndex, 1);
}

TEST_F(SocketTransportTest, TheSocketFolderIsOursAlone) {
    CameraClient client(socketPath());
    // Masking with 07777 keeps only the permission bits; 0700 lets only the owner read, write or
    // enter the folder.
    struct stat status {};
    ASSERT_EQ(stat(socketPath().parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    // A second daemon on the same socket is refused instead of taking it over.
    SocketTransport second(socketPath());
    EXPECT_THROW(second.start(host_), std::system_error);
    // After the refused takeover, the first daemon still answers on the same socket.
    EXPECT_EQ(client.formats(FakeTransportHost::streamID).size(), 2u);
}

TEST_F(SocketTransportTest, StreamsFramesToEachClientAndDisconnectsEachOnce) {
    CameraClient first(socketPath());
    CameraClient second(socketPath());
    first.startStream(FakeTransportHost::streamID);
    second.startStream(FakeTransportHost::streamID);
    // These checks do not wait, so both starts must already be recorded by the time `startStream`
    // returns.
    ASSERT_EQ(host_.connected().size(), 2u);
    const StreamingClient identity = host_.connected().front();
    // Both clients live in this test process, so the host sees this pid and the test executable's
    // name.
    EXPECT_EQ(identity.pid, getpid());
    EXPECT_EQ(identity.signingID, "CameraExtensionSocketTests");
    EXPECT_NE(host_.connected()[0].clientID, host_.connected()[1].clientID);
    EXPECT_EQ(host_.starts().size(), 2u);

    // Seeds 1 to 5 give five distinct frames. Each client must receive every one, with a timestamp
    // of seed/30 and pixels that match the seed.
    for (std::uint8_t seed = 1; seed <= 5; ++seed) {
        sendFrame(makeFrame(64, 48, seed));
        for (CameraClient* client : {&first, &second}) {
            const std::optional<socket::ReceivedFrame> frame = client->nextFrame(std::chrono::seconds(10));
            ASSERT_TRUE(frame);
            EXPECT_EQ(frame->notice.timeStamp, video::MediaTime::make(seed, 30));
            EXPECT_EQ(frame->notice.width, 64);
            EXPECT_EQ(frame->notice.height, 48);
            EXPECT_EQ(frame->notice.pixelFormat, video::kPixelFormat32BGRA);
            EXPECT_TRUE(frameBytesMatch(frame->pixels, seed));
        }
    }
    // A larger frame arrives through a new ring.
    sendFrame(makeFrame(320, 240, 9));
    // Only the first client reads this frame.
    const std::optional<socket::ReceivedFrame> large = first.nextFrame(std::chrono::seconds(10));
    ASSERT_TRUE(large);
    EXPECT_EQ(large->notice.width, 320);
    EXPECT_TRUE(frameBytesMatch(large->pixels, 9));

    first.stopStream(FakeTransportHost::streamID);
    // The single stop is recorded under the first client's ID, the one taken from the front of
    // `connected()`.
    EXPECT_EQ(host_.stops(), std::vector<std::string>{identity.clientID});
    // Frames go only to the clients the provider names.
    sendFrame(makeFrame(64, 48, 10));
    EXPECT_TRUE(second.nextFrame(std::chrono::seconds(10)));
    // The short timeout only limits the wait for a frame that must not come.
    EXPECT_FALSE(first.nextFrame(std::chrono::milliseconds(100)));

    // Stopping the transport disconnects both clients. The test expects two stops in all: the
    // first client's explicit stop, and one for the second client, which was still streaming.
    transport_->stop();
    EXPECT_EQ(host_.disconnected().size(), 2u);
    EXPECT_EQ(host_.stops().size(), 2u);
}

// Descriptors of this process open on frame rings (the daemon's side; clients keep only mappings).
int openFrameRings() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // If reading the link fails, `read_symlink` yields an empty path and nothing is counted;
        // this also covers a descriptor that closes while the directory is being walked.
        if (std::filesystem::read_symlink(entry.path(), error).string().find("glimsora-frames") != std::string::npos) {
            ++count;
        }
    }
    return count;
}

TEST_F(SocketTransportTest, AFrameRingIsReleasedWithTheLastClientGivenIt) {
    // Takes a baseline, because rings from earlier activity in this process may still be open.
    const int before = openFrameRings();
    {
        CameraClient client(socketPath());
        client.startStream(FakeTransportHost::streamID);
        sendFrame(makeFrame(64, 48, 1));
        ASSERT_TRUE(client.nextFrame(std::chrono::seconds(10)));
        // One 64x48 frame sent to one client has opened exactly one ring.
        EXPECT_EQ(openFrameRings(), before + 1);
    }
    // The daemon notices the destroyed client on its own thread, so the count is polled until the
    // ring is released.
    EXPECT_TRUE(waitUntil([&] { return openFrameRings() == before; }));
}

TEST_F(SocketTransportTest, AClientThatDiesWhileStreamingIsDisconnectedOnce) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child connects, starts streaming, then sleeps until it is killed; exit code 1 means it
    // could not connect or start.
    if (child == 0) {
        try {
            CameraClient client(socketPath());
            client.startStream(FakeTransportHost::streamID);
        } catch (...) {
            _exit(1);
        }
        pause();
        _exit(0);
    }
    // Waits for the start to reach the host before killing the child, so the disconnect cannot
    // arrive before the start.
    ASSERT_TRUE(waitUntil([&] { return host_.starts().size() == 1; }));
    EXPECT_EQ(host_.connected().front().pid, child);
    // SIGKILL gives the client no chance to stop or close on its own; the daemon sees only the
    // dropped connection.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(waitUntil([&] { return host_.disconnected().size() == 1; }));
    // The child's client ID must appear exactly once in each of the three records: one start, one
    // stop, one disconnect.
    EXPECT_EQ(host_.disconnected(), host_.starts());
    EXPECT_EQ(host_.stops(), host_.starts());
}

TEST_F(SocketTransportTest, APeerOfAnotherUserIsRefusedBeforeItsMessagesAreRead) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "dropping to another user needs root";
    }
    // Let the other user reach the socket, so that only the peer check stands in its way.
    std::filesystem::permissions(folder_, std::filesystem::perms::all);
    std::filesystem::permissions(socketPath().parent_path(), std::filesystem::perms::all);
    std::filesystem::permissions(socketPath(), std::filesystem::perms::all);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is set first, because after `setuid` drops root the process may no longer
        // change its group. Exit code 2 separates a failed drop from the two outcomes below.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(2);
        }
        // Exit 0 when the constructor throws (refused), and exit 1 when the connection was
        // accepted.
        try {
            CameraClient client(socketPath());
        } catch (const CameraClientError&) {
            _exit(0); // refused
        }
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The refusal is logged once, with the child's pid and the user it ran as.
    EXPECT_EQ(logLines("Refused camera client pid " + std::to_string(child) + " of user 65534").size(), 1u);
    // The host itself never hears about the refused peer.
    EXPECT_TRUE(host_.connected().empty());
}

TEST_F(SocketTransportTest, AClientThatStopsReadingHoldsUpNobody) {
    CameraClient stalled(socketPath());
    stalled.startStream(FakeTransportHost::streamID);
    CameraClient reader(socketPath());
    reader.startStream(FakeTransportHost::streamID);

    // Far more frame notices than the stalled client's socket can hold, and property notices too.
    for (int index = 0; index < 3000; ++index) {
        // The cast wraps the index modulo 256, so seeds repeat.
        sendFrame(makeFrame(16, 16, static_cast<std::uint8_t>(index)));
        if (index % 10 == 0) {
            transport_->propertiesChanged(FakeTransportHost::streamID, host_.properties(FakeTransportHost::streamID));
        }
    }
    // The loop's last frame had seed 2999 mod 256 = 183, so seed 77 here marks the truly final
    // frame.
    sendFrame(makeFrame(16, 16, 77));
    bool sawLast = false;
    ASSERT_TRUE(waitUntil([&] {
        // Drains frames until none arrives within 50 ms. `sawLast` keeps only whether the most
        // recent frame read was the final one.
        while (const std::optional<socket::ReceivedFrame> frame = reader.nextFrame(std::chrono::milliseconds(50))) {
            sawLast = frame->notice.timeStamp == video::MediaTime::make(77, 30);
        }
        return sawLast;
    }));
    // After the flood, the reader's request channel still answers.
    EXPECT_EQ(reader.formats(FakeTransportHost::streamID).size(), 2u);
}

TEST_F(SocketTransportTest, AnnouncesPropertyAndStreamChangesToEveryClient) {
    CameraClient client(socketPath());
    const StreamProperties changed{1, video::MediaTime::make(1, 15), video::MediaTime::make(1, 15)};
    transport_->propertiesChanged(FakeTransportHost::streamID, changed);
    host_.setStreamIDs({"replacement"});
    // Both notices go to a client that never started a stream.
    transport_->streamsChanged();

    std::vector<socket::Message> notices;
    ASSERT_TRUE(waitUntil([&] {
        // `nextFrame` is used only as a wait that lets notices arrive; its frame result is
        // ignored.
        client.nextFrame(std::chrono::milliseconds(20));
        for (socket::Message& notice : client.takeNotices()) {
            notices.push_back(std::move(notice));
        }
        return notices.size() >= 2;
    }));
    // Notices keep the order in which they were announced.
    EXPECT_EQ(notices[0], socket::Message(socket::PropertiesMessage{socket::MessageType::propertiesChanged,
                                                                    FakeTransportHost::streamID, changed}));
    EXPECT_EQ(notices[1], socket::Message(socket::StreamsChanged{{"replacement"}}));
}

} // namespace
} // namespace vcam::testing
