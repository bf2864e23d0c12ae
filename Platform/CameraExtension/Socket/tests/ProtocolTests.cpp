/*
 * Checks the wire protocol: every message kind survives `encodeMessage` and reassembly one byte at
 * a time, a header with an oversized length is refused on append before any body arrives, and text
 * over `maxStringBytes` is not encoded.
 */
#include "Platform/CameraExtension/Socket/Protocol.hpp"

#include <gtest/gtest.h>

namespace vcam::socket {
namespace {

// The list covers unset optional fields, an empty stream ID, an empty streams list, a failed
// Result and an invalid time, all compared with ==.
std::vector<Message> everyKindOfMessage() {
    StreamProperties full{2, video::MediaTime::make(1, 25), video::MediaTime::make(1, 5)};
    StreamFormat format{{0x42475241, 1920, 1080}, video::MediaTime::make(1, 1), video::MediaTime::make(1000000, 30000000)};
    return {
        Hello{},
        StreamRequest{MessageType::getFormats, "stream"},
        StreamRequest{MessageType::stopStream, ""},
        SetPropertiesRequest{"stream", full},
        SetPropertiesRequest{"stream", StreamProperties{std::nullopt, video::MediaTime::invalid(), std::nullopt}},
        Welcome{1, {"a", "b"}},
        FormatsReply{"stream", {format, format}},
        PropertiesMessage{MessageType::propertiesChanged, "stream", full},
        Result{false, "Invalid Glimsora active format index 5."},
        FrameRingNotice{3, 8294400},
        FrameNotice{2, 99, 8294400, 7680, 0x42475241, 1920, 1080, video::MediaTime::make(123456789, 1000000000),
                    video::MediaTime::make(1, 30)},
        StreamsChanged{{}},
    };
}

TEST(ProtocolTests, EveryMessageSurvivesEncodingAndAssemblyByteByByte) {
    MessageAssembler assembler;
    std::vector<Message> decoded;
    for (const Message& message : everyKindOfMessage()) {
        for (const std::uint8_t byte : encodeMessage(message)) {
            assembler.append(&byte, 1);
            // The assembler is drained after each byte, so it must hold a partial message until
            // that message's last byte arrives.
            while (std::optional<Message> next = assembler.next()) {
                decoded.push_back(*next);
            }
        }
    }
    EXPECT_EQ(decoded, everyKindOfMessage());
    // Nothing may be left buffered after the last message.
    EXPECT_TRUE(assembler.empty());
}

TEST(ProtocolTests, AnOversizedLengthIsRefusedBeforeItsBytesArrive) {
    MessageAssembler assembler;
    const std::uint8_t header[] = {0xff, 0xff, 0xff, 0x7f};
    EXPECT_THROW(assembler.append(header, sizeof header), ProtocolError);
}

TEST(ProtocolTests, TextLongerThanTheLimitIsNotEncoded) {
    // One byte over the limit is enough to throw.
    EXPECT_THROW(encodeMessage(StreamRequest{MessageType::getFormats, std::string(maxStringBytes + 1, 'x')}),
                 ProtocolError);
}

} // namespace
} // namespace vcam::socket
