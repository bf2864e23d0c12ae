// Clients that break off, hoard or flood: each may hurt itself, never the daemon or the others.

#include "Platform/CameraExtension/Socket/CameraClient.hpp"
#include "Platform/CameraExtension/Socket/tests/SocketTestSupport.hpp"
#include "Platform/LocalSocket/ListeningSocket.hpp"

#include <algorithm>
#include <unistd.h>

namespace vcam::testing {
namespace {

using namespace std::chrono_literals;
using socket::CameraClient;
using socket::MessageType;

void sendAll(int descriptor, const std::vector<std::uint8_t>& bytes) {
    // A peer that is dropped midway makes this fail, which is what some tests want.
    [[maybe_unused]] const ssize_t sent = send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Reads `count` whole messages from a raw connection.
bool readMessages(int descriptor, std::size_t count) {
    // The assembler keeps a partial message across recv calls; extra messages in the last read are
    // dropped along with it.
    socket::MessageAssembler assembler;
    std::uint8_t buffer[4096];
    while (count > 0) {
        const ssize_t received = recv(descriptor, buffer, sizeof buffer, 0);
        // A close or error before `count` messages arrive gives false.
        if (received <= 0) {
            return false;
        }
        assembler.append(buffer, static_cast<std::size_t>(received));
        while (count > 0 && assembler.next()) {
            --count;
        }
    }
    return true;
}

class SocketPeerFault : public SocketTransportFixture {
protected:
    socket::ServerLimits limits() const override {
        socket::ServerLimits limits;
        // A cap of 4 and a 300 ms hello timeout let the tests fill the cap and see silent
        // connections closed quickly.
        limits.maxConnections = 4;
        limits.helloTimeout = 300ms;
        // A day's calm keeps a refusal episode open for the whole test, so repeated refusals share
        // one log line.
        limits.acceptPause.episodeCalm = 24h;
        return limits;
    }
};

TEST_F(SocketPeerFault, AClientThatStopsReadingBeforeTheFirstFrameLeavesTheOthersTheirFrames) {
    // Both start; then the first stops reading, so that handing it the first frame fails and
    // closes it while that frame is being handed out to the second.
    const int first = localsocket::connectLocalSocket(socketPath());
    // Hello and start go out in one write; the two replies must be read so that the stream really
    // started.
    sendAll(first, hello() + streamRequest(MessageType::startStream));
    ASSERT_TRUE(readMessages(first, 2)) << "welcome and the start's result";
    CameraClient second(socketPath());
    second.startStream(FakeTransportHost::streamID);
    // The daemon still lists this client in `host_.streaming()`, so `sendFrame` hands it the frame
    // and fails.
    shutdown(first, SHUT_RD);

    sendFrame(makeFrame(64, 48, 5));
    const std::optional<socket::ReceivedFrame> frame = second.nextFrame(10s);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frameBytesMatch(frame->pixels, 5));
    // The failed hand-off shows up as exactly one host disconnect.
    EXPECT_TRUE(waitUntil([&] { return host_.disconnected().size() == 1; }));
    // The disconnect also took the first client out of `streaming_`, so this frame goes to the
    // second client only.
    sendFrame(makeFrame(64, 48, 6));
    const std::optional<socket::ReceivedFrame> next = second.nextFrame(10s);
    ASSERT_TRUE(next);
    EXPECT_TRUE(frameBytesMatch(next->pixels, 6));
    close(first);
}

TEST_F(SocketPeerFault, AClientThatFloodsRequestsIsDroppedOnceTooManyWaitAndTheOthersAreServed) {
    CameraClient bystander(socketPath());
    std::vector<std::uint8_t> flood = hello();
    const std::vector<std::uint8_t> request = streamRequest(MessageType::getProperties);
    // One hello followed by 5000 getProperties requests in a single buffer.
    for (int index = 0; index < 5000; ++index) {
        flood.insert(flood.end(), request.begin(), request.end());
    }
    // Held before the flooder connects, so none of its reads can return and every request stays
    // unanswered.
    host_.holdPropertyReads(true);
    const int flooder = localsocket::connectLocalSocket(socketPath());
    sendAll(flooder, flood);
    EXPECT_TRUE(closedByDaemon(flooder));
    close(flooder);
    // Reads still waiting are counted, so this shows that no more than the limit ever reached the
    // host before the drop.
    EXPECT_LE(host_.propertyReads(), limits().maxUnansweredRequests);
    // Released before the bystander's request, so the held reads can return.
    host_.holdPropertyReads(false);
    EXPECT_EQ(bystander.formats(FakeTransportHost::streamID).size(), 2u);
    EXPECT_EQ(logLines("requests without waiting for answers").size(), 1u);
}

TEST_F(SocketPeerFault, AConnectionThatSaysNoHelloIsClosedAfterAWhile) {
    const int silent = localsocket::connectLocalSocket(socketPath());
    CameraClient talker(socketPath());
    // Closed after the 300 ms hello timeout, while `talker`, connected later, is still served.
    EXPECT_TRUE(closedByDaemon(silent));
    close(silent);
    EXPECT_EQ(logLines("said no hello").size(), 1u);
    EXPECT_EQ(talker.formats(FakeTransportHost::streamID).size(), 2u);
}

TEST_F(SocketPeerFault, ConnectionsThatNeverSayHelloHoldNoClientsPlace) {
    std::vector<std::unique_ptr<CameraClient>> clients;
    // Cap minus one greeted clients, leaving one place free.
    for (std::size_t index = 0; index + 1 < limits().maxConnections; ++index) {
        clients.push_back(std::make_unique<CameraClient>(socketPath()));
    }
    // Far more silent connections than the cap, all held open.
    std::vector<int> silent;
    // 20 silent connections at a cap of 4.
    for (std::size_t index = 0; index < 5 * limits().maxConnections; ++index) {
        silent.push_back(localsocket::connectLocalSocket(socketPath()));
    }
    CameraClient last(socketPath());
    // The last place is still free, so the silent connections took none of the greeted places.
    EXPECT_EQ(last.formats(FakeTransportHost::streamID).size(), 2u);
    EXPECT_THROW(CameraClient extra(socketPath()), socket::CameraClientError) << "greeted clients still count";

    // No more of them wait at once than the cap, the oldest closed first.
    const std::size_t closedAtOnce = static_cast<std::size_t>(
        std::count_if(silent.begin(), silent.end(), [](int descriptor) { return closedByDaemon(descriptor, 0ms); }));
    // With 20 silent and a cap of 4, at least 16 must already be closed.
    EXPECT_GE(closedAtOnce, silent.size() - limits().maxConnections);
    EXPECT_TRUE(closedByDaemon(silent.front(), 0ms));
    for (const int descriptor : silent) {
        close(descriptor);
    }
}

TEST_F(SocketPeerFault, ALoopOfConnectionsClosedForFaultsIsOneSpellOfTheLog) {
    CameraClient bystander(socketPath());
    const std::vector<std::uint8_t> junk = {0xde, 0xad, 0xbe, 0xef, 0, 0, 0, 0};
    const std::vector<std::uint8_t> requestBeforeHello = streamRequest(MessageType::getFormats);
    const int loops = 200;
    for (int index = 0; index < loops; ++index) {
        const int descriptor = localsocket::connectLocalSocket(socketPath());
        // Even loops send the junk bytes and odd loops send a request before any hello, two faults
        // that both end the connection.
        sendAll(descriptor, index % 2 == 0 ? junk : requestBeforeHello);
        ASSERT_TRUE(closedByDaemon(descriptor)) << index;
        close(descriptor);
    }
    EXPECT_EQ(bystander.formats(FakeTransportHost::streamID).size(), 2u);
    // All 200 fault closes share one "Closed camera client" line.
    EXPECT_EQ(logLines("Closed camera client").size(), 1u);

    // The spell is counted as the server goes, even before it has been quiet for long.
    transport_.reset();
    EXPECT_EQ(logLines("Camera socket closed " + std::to_string(loops) + " clients for faults over").size(), 1u);
}

TEST_F(SocketPeerFault, ClientsBeyondTheCapAreRefusedUntilOneLeaves) {
    std::vector<std::unique_ptr<CameraClient>> clients;
    for (std::size_t index = 0; index < limits().maxConnections; ++index) {
        clients.push_back(std::make_unique<CameraClient>(socketPath()));
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Three refusals in a row, all inside one episode.
        EXPECT_THROW(CameraClient extra(socketPath()), socket::CameraClientError);
    }
    EXPECT_EQ(logLines("until one leaves").size(), 1u) << "one line for the whole episode";

    // Freeing one place; the retry loop below allows for the daemon not having seen the leave yet.
    clients.pop_back();
    std::unique_ptr<CameraClient> late;
    EXPECT_TRUE(waitUntil([&] {
        try {
            late = std::make_unique<CameraClient>(socketPath());
            return true;
        } catch (const socket::CameraClientError&) {
            return false;
        }
    }));
    EXPECT_EQ(clients.front()->formats(FakeTransportHost::streamID).size(), 2u);
}

TEST_F(SocketPeerFault, AClientThatComesAndGoesAtTheCapIsLoggedAsOneEpisode) {
    std::vector<std::unique_ptr<CameraClient>> clients;
    for (std::size_t index = 0; index < limits().maxConnections; ++index) {
        clients.push_back(std::make_unique<CameraClient>(socketPath()));
    }
    for (std::size_t cycle = 1; cycle <= 5; ++cycle) {
        EXPECT_THROW(CameraClient extra(socketPath()), socket::CameraClientError);
        clients.pop_back();
        // Waiting for the host to see the cycle's disconnect, so that the rejoin finds a free
        // place.
        ASSERT_TRUE(waitUntil([&] { return host_.disconnected().size() == cycle; }));
        clients.push_back(std::make_unique<CameraClient>(socketPath()));
    }
    // Five refusals across the cycles, with places freed between them, still make up one episode.
    EXPECT_EQ(logLines("until one leaves").size(), 1u);
}

TEST_F(SocketPeerFault, AClientBeyondTheCapIsToldTheCameraIsFullAndTheConnectionEnds) {
    std::vector<std::unique_ptr<CameraClient>> clients;
    for (std::size_t index = 0; index < limits().maxConnections; ++index) {
        clients.push_back(std::make_unique<CameraClient>(socketPath()));
    }
    // The daemon may close before or after the hello went out: either way the reason is read.
    for (int attempt = 0; attempt < 20; ++attempt) {
        try {
            CameraClient extra(socketPath());
            ADD_FAILURE() << "a client beyond the cap was welcomed";
        } catch (const socket::CameraClientError& error) {
            EXPECT_EQ(std::string(error.what()), "The camera is full: 4 programs use it already. Close one and try again.");
        }
    }

    // A client that knows nothing of the reason reads a failed answer, then the end.
    const int raw = localsocket::connectLocalSocket(socketPath());
    sendAll(raw, hello());
    socket::MessageAssembler assembler;
    std::uint8_t buffer[4096];
    ssize_t received = 0;
    std::optional<socket::Message> answer;
    // Reads until one whole message arrives or the connection ends.
    while (!answer && (received = recv(raw, buffer, sizeof buffer, 0)) > 0) {
        assembler.append(buffer, static_cast<std::size_t>(received));
        answer = assembler.next();
    }
    ASSERT_TRUE(answer);
    // `std::get` throws if the first message is not a Result, which fails the test.
    EXPECT_FALSE(std::get<socket::Result>(*answer).ok);
    EXPECT_TRUE(closedByDaemon(raw));
    close(raw);
}

// Tests the assembler alone, with no server.
TEST(SocketPeerFaultAssembly, WritesEndingInsideAMessageKeepOnlyThatMessageBuffered) {
    const std::vector<std::uint8_t> one = streamRequest(MessageType::getProperties);
    // Each write carries whole messages and the first byte of the next one.
    const std::size_t perWrite = 100;
    std::vector<std::uint8_t> bytes;
    for (std::size_t index = 0; index < perWrite * 200; ++index) {
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    socket::MessageAssembler assembler;
    std::size_t taken = 0;
    std::size_t largestBuffer = 0;
    for (std::size_t offset = 0; offset < bytes.size();) {
        // Each write is 100 messages plus one byte, so the leftover grows by one byte per write
        // and stays below one message; the last write may be shorter.
        const std::size_t size = std::min(perWrite * one.size() + 1, bytes.size() - offset);
        assembler.append(bytes.data() + offset, size);
        offset += size;
        // Measured after the append and before any message is taken, which is the peak.
        largestBuffer = std::max(largestBuffer, assembler.bufferedBytes());
        while (assembler.next()) {
            ++taken;
        }
    }
    EXPECT_EQ(taken, perWrite * 200);
    // Leftover under one message plus a write of 100 messages and one byte gives at most 101
    // messages, which holds only if taken messages free their bytes.
    EXPECT_LE(largestBuffer, (perWrite + 1) * one.size());
}

} // namespace
} // namespace vcam::testing
