/*
 * Sends hand-built broken byte streams over raw connections and checks three things: the daemon
 * closes only the sender, logs one line per close, and keeps serving a client that behaves. raw
 * writes a length and type header in front of any fields. framed derives the length from the
 * fields. stringField writes a text field whose declared length may disagree with its text. The
 * fixture's host records connects, disconnects, starts and stops, which the test compares at the
 * end.
 */
#include "Platform/CameraExtension/Socket/CameraClient.hpp"
#include "Platform/CameraExtension/Socket/WireCoding.hpp"
#include "Platform/CameraExtension/Socket/tests/SocketTestSupport.hpp"
#include "Platform/LocalSocket/ListeningSocket.hpp"

#include <sys/socket.h>
#include <unistd.h>

namespace vcam::testing {
namespace {

using socket::ByteWriter;
using socket::MessageType;

std::vector<std::uint8_t> raw(std::uint32_t length, std::uint16_t type, const std::vector<std::uint8_t>& fields = {}) {
    ByteWriter writer;
    writer.u32(length);
    writer.u16(type);
    std::vector<std::uint8_t> bytes = writer.take();
    bytes.insert(bytes.end(), fields.begin(), fields.end());
    return bytes;
}

// A message with a correct length field around `fields`.
std::vector<std::uint8_t> framed(std::uint16_t type, const std::vector<std::uint8_t>& fields) {
    // The length counts the two type bytes plus the fields, so four field bytes give a length of
    // 6.
    return raw(static_cast<std::uint32_t>(fields.size() + 2), type, fields);
}

std::vector<std::uint8_t> stringField(std::uint16_t declaredLength, const std::string& text) {
    ByteWriter writer;
    writer.u16(declaredLength);
    std::vector<std::uint8_t> bytes = writer.take();
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

struct BrokenCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

std::vector<BrokenCase> brokenCases() {
    const std::string id = FakeTransportHost::streamID;
    return {
        {"length beyond the limit", raw(0x7fffffff, 1)},
        {"length too small for a type", raw(1, 1)},
        {"length of zero", raw(0, 1)},
        {"unknown type", framed(77, {})},
        {"hello cut short", framed(1, {1, 0})},
        {"hello with extra bytes", framed(1, {1, 0, 0, 0, 9})},
        {"request before hello", streamRequest(MessageType::getFormats)},
        {"second hello", hello() + hello()},
        {"message only the daemon sends", hello() + socket::encodeMessage(socket::Result{})},
        {"text longer than its message", hello() + framed(2, stringField(200, "short"))},
        {"text above the limit", hello() + framed(2, stringField(5000, std::string(5000, 'x')))},
        {"unknown property in the mask", hello() + framed(4, stringField(0, "") + std::vector<std::uint8_t>{0x80})},
        {"time with a bad validity flag",
         hello() + framed(4, stringField(0, "") + std::vector<std::uint8_t>{2, 1, 0, 0, 0, 0, 0, 0, 0, 30, 0, 0, 0, 7})},
        {"stop without a start", hello() + streamRequest(MessageType::stopStream)},
        {"start twice", hello() + streamRequest(MessageType::startStream) + streamRequest(MessageType::startStream)},
        {"another protocol version", framed(1, {2, 0, 0, 0})},
    };
}

// Each close its own spell of the log, so that each shows.
class BrokenMessageTest : public SocketTransportFixture {
protected:
    socket::ServerLimits limits() const override {
        socket::ServerLimits limits;
        limits.acceptPause.episodeCalm = std::chrono::milliseconds(0);
        return limits;
    }
};

TEST_F(BrokenMessageTest, EachBrokenMessageClosesOnlyItsSenderWithOneLogLine) {
    // The bystander stays connected through every case; asking it for formats after each close
    // shows the daemon still serves others.
    socket::CameraClient bystander(socketPath());
    for (const BrokenCase& broken : brokenCases()) {
        SCOPED_TRACE(broken.name);
        // Counted before each case, so that each broken message must add exactly one close line.
        const std::size_t linesBefore = logLines("Closed camera client").size();
        const int descriptor = localsocket::connectLocalSocket(socketPath());
        ASSERT_EQ(send(descriptor, broken.bytes.data(), broken.bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(broken.bytes.size()));
        // The sender must see the daemon close its end before the test closes its own descriptor.
        EXPECT_TRUE(closedByDaemon(descriptor));
        close(descriptor);
        EXPECT_TRUE(waitUntil([&] { return logLines("Closed camera client").size() == linesBefore + 1; }));
        EXPECT_EQ(bystander.formats(FakeTransportHost::streamID).size(), 2u);
    }
    // Every sender that got as far as the host (past its hello) was disconnected from it once, the
    // bystander aside; the one that got as far as streaming was stopped once.
    EXPECT_TRUE(waitUntil([&] { return host_.disconnected().size() + 1 == host_.connected().size(); }));
    // Guards that the disconnect check above covered several clients that reached the host, not
    // just the bystander.
    EXPECT_GE(host_.connected().size(), 5u);
    // Only the case that starts twice gets a stream started; its second start closes it, and the
    // host must record a stop matching that one start.
    EXPECT_EQ(host_.starts().size(), 1u);
    EXPECT_EQ(host_.stops(), host_.starts());
}

} // namespace
} // namespace vcam::testing
