#pragma once

#include "Platform/CameraExtension/Socket/WireCoding.hpp"
#include "Platform/CameraExtension/Properties.hpp"
#include "Platform/CameraExtension/StreamFormat.hpp"
#include "Platform/CoreVideo/MediaTime.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The camera socket's messages. Each travels as a u32 byte count (of what follows it), a u16
// message type and the type's fields, all little-endian. A client says hello first; the daemon
// answers each request in order and may put notices (frames, property and stream changes) between
// the answers. A connection streams at most one stream at a time, so frame notices need not name it.
// A client the daemon refuses (it serves as many as it takes) gets a failed result with the reason
// in place of the welcome, and the connection ends.
namespace vcam::socket {

inline constexpr std::uint32_t protocolVersion = 1;
// Largest message either side accepts, counting its type and fields.
inline constexpr std::size_t maxMessageBytes = 64 * 1024;
inline constexpr std::size_t lengthFieldBytes = 4;

enum class MessageType : std::uint16_t {
    // Client to daemon.
    hello = 1,
    getFormats = 2,
    getProperties = 3,
    setProperties = 4,
    startStream = 5,
    stopStream = 6,
    // Daemon to client.
    welcome = 101,
    formats = 102,
    properties = 103,
    result = 104,
    frameRing = 105,
    frame = 106,
    propertiesChanged = 107,
    streamsChanged = 108,
};

struct Hello {
    std::uint32_t version = protocolVersion;
    bool operator==(const Hello&) const = default;
};

// getFormats, getProperties, startStream and stopStream: a request naming one stream.
struct StreamRequest {
    MessageType type = MessageType::getFormats;
    std::string streamID;
    bool operator==(const StreamRequest&) const = default;
};

struct SetPropertiesRequest {
    std::string streamID;
    StreamProperties properties;
    bool operator==(const SetPropertiesRequest&) const = default;
};

struct Welcome {
    std::uint32_t version = protocolVersion;
    std::vector<std::string> streamIDs;
    bool operator==(const Welcome&) const = default;
};

struct FormatsReply {
    std::string streamID;
    std::vector<StreamFormat> formats;
    bool operator==(const FormatsReply&) const = default;
};

// The answer to getProperties (type properties) or a change notice (type propertiesChanged).
struct PropertiesMessage {
    MessageType type = MessageType::properties;
    std::string streamID;
    StreamProperties properties;
    bool operator==(const PropertiesMessage&) const = default;
};

// The answer to setProperties, startStream and stopStream.
struct Result {
    bool ok = true;
    std::string error;
    bool operator==(const Result&) const = default;
};

// Comes with the ring's memory file (SCM_RIGHTS) before the first frame that uses it.
struct FrameRingNotice {
    std::uint32_t slotCount = 0;
    std::uint64_t slotBytes = 0;
    bool operator==(const FrameRingNotice&) const = default;
};

// A frame waiting in a slot of the ring.
struct FrameNotice {
    std::uint32_t slot = 0;
    std::uint64_t sequence = 0;
    std::uint64_t size = 0;
    std::uint32_t bytesPerRow = 0;
    std::uint32_t pixelFormat = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    video::MediaTime timeStamp;
    video::MediaTime duration;
    bool operator==(const FrameNotice&) const = default;
};

struct StreamsChanged {
    std::vector<std::string> streamIDs;
    bool operator==(const StreamsChanged&) const = default;
};

using Message = std::variant<Hello, StreamRequest, SetPropertiesRequest, Welcome, FormatsReply, PropertiesMessage,
                             Result, FrameRingNotice, FrameNotice, StreamsChanged>;

// The message with its length and type in front.
std::vector<std::uint8_t> encodeMessage(const Message& message);

// The message of `type` held in `fields`; throws ProtocolError for an unknown type, missing or
// extra bytes, or values out of range.
Message decodeMessage(std::uint16_t type, const std::uint8_t* fields, std::size_t size);

// Cuts a byte stream into messages. A length field above maxMessageBytes, or too small for a
// type, throws ProtocolError as soon as it arrives, before its bytes are buffered. Bytes of
// messages already taken are dropped at the next append, so what stays buffered is never more
// than the messages not yet taken and the bytes of one appended since.
class MessageAssembler {
public:
    void append(const std::uint8_t* data, std::size_t size);
    // The next whole message, or nothing until more bytes arrive.
    std::optional<Message> next();
    bool empty() const { return buffer_.size() == consumed_; }
    // Bytes held, taken messages included until the next append drops them.
    std::size_t bufferedBytes() const { return buffer_.size(); }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t consumed_ = 0;
};

} // namespace vcam::socket
