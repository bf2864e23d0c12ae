#include "Platform/CameraExtension/Socket/Protocol.hpp"

namespace vcam::socket {

namespace {

// No stream has more formats than this, and the daemon publishes few streams.
constexpr std::uint32_t maxFormatCount = 1024;
constexpr std::uint32_t maxStreamCount = 64;

// Bits of a StreamProperties field mask.
constexpr std::uint8_t hasActiveFormatIndex = 1;
constexpr std::uint8_t hasFrameDuration = 2;
constexpr std::uint8_t hasMaxFrameDuration = 4;

void writeTime(ByteWriter& writer, const video::MediaTime& time) {
    writer.i64(time.value);
    writer.i32(time.timescale);
    writer.u8(time.valid ? 1 : 0);
}

video::MediaTime readTime(ByteReader& reader) {
    video::MediaTime time;
    time.value = reader.i64();
    time.timescale = reader.i32();
    const std::uint8_t valid = reader.u8();
    if (valid > 1) {
        throw ProtocolError("time with a validity flag of " + std::to_string(valid));
    }
    time.valid = valid == 1 && time.timescale > 0;
    return time;
}

void writeProperties(ByteWriter& writer, const StreamProperties& properties) {
    std::uint8_t mask = 0;
    mask |= properties.activeFormatIndex ? hasActiveFormatIndex : 0;
    mask |= properties.frameDuration ? hasFrameDuration : 0;
    mask |= properties.maxFrameDuration ? hasMaxFrameDuration : 0;
    writer.u8(mask);
    if (properties.activeFormatIndex) {
        writer.i32(*properties.activeFormatIndex);
    }
    if (properties.frameDuration) {
        writeTime(writer, *properties.frameDuration);
    }
    if (properties.maxFrameDuration) {
        writeTime(writer, *properties.maxFrameDuration);
    }
}

StreamProperties readProperties(ByteReader& reader) {
    const std::uint8_t mask = reader.u8();
    if ((mask & ~(hasActiveFormatIndex | hasFrameDuration | hasMaxFrameDuration)) != 0) {
        throw ProtocolError("unknown stream properties in mask " + std::to_string(mask));
    }
    StreamProperties properties;
    if (mask & hasActiveFormatIndex) {
        properties.activeFormatIndex = reader.i32();
    }
    if (mask & hasFrameDuration) {
        properties.frameDuration = readTime(reader);
    }
    if (mask & hasMaxFrameDuration) {
        properties.maxFrameDuration = readTime(reader);
    }
    return properties;
}

void writeStringList(ByteWriter& writer, const std::vector<std::string>& texts) {
    writer.u32(static_cast<std::uint32_t>(texts.size()));
    for (const std::string& text : texts) {
        writer.string(text);
    }
}

std::vector<std::string> readStringList(ByteReader& reader) {
    const std::uint32_t count = reader.u32();
    if (count > maxStreamCount) {
        throw ProtocolError("list of " + std::to_string(count) + " streams");
    }
    std::vector<std::string> texts;
    for (std::uint32_t index = 0; index < count; ++index) {
        texts.push_back(reader.string());
    }
    return texts;
}

struct Encoder {
    ByteWriter& writer;

    MessageType operator()(const Hello& message) {
        writer.u32(message.version);
        return MessageType::hello;
    }
    MessageType operator()(const StreamRequest& message) {
        writer.string(message.streamID);
        return message.type;
    }
    MessageType operator()(const SetPropertiesRequest& message) {
        writer.string(message.streamID);
        writeProperties(writer, message.properties);
        return MessageType::setProperties;
    }
    MessageType operator()(const Welcome& message) {
        writer.u32(message.version);
        writeStringList(writer, message.streamIDs);
        return MessageType::welcome;
    }
    MessageType operator()(const FormatsReply& message) {
        writer.string(message.streamID);
        writer.u32(static_cast<std::uint32_t>(message.formats.size()));
        for (const StreamFormat& format : message.formats) {
            writer.u32(format.formatDescription.pixelFormat);
            writer.i32(format.formatDescription.width);
            writer.i32(format.formatDescription.height);
            writeTime(writer, format.minFrameDuration);
            writeTime(writer, format.maxFrameDuration);
        }
        return MessageType::formats;
    }
    MessageType operator()(const PropertiesMessage& message) {
        writer.string(message.streamID);
        writeProperties(writer, message.properties);
        return message.type;
    }
    MessageType operator()(const Result& message) {
        writer.u8(message.ok ? 1 : 0);
        writer.string(message.error);
        return MessageType::result;
    }
    MessageType operator()(const FrameRingNotice& message) {
        writer.u32(message.slotCount);
        writer.u64(message.slotBytes);
        return MessageType::frameRing;
    }
    MessageType operator()(const FrameNotice& message) {
        writer.u32(message.slot);
        writer.u64(message.sequence);
        writer.u64(message.size);
        writer.u32(message.bytesPerRow);
        writer.u32(message.pixelFormat);
        writer.i32(message.width);
        writer.i32(message.height);
        writeTime(writer, message.timeStamp);
        writeTime(writer, message.duration);
        return MessageType::frame;
    }
    MessageType operator()(const StreamsChanged& message) {
        writeStringList(writer, message.streamIDs);
        return MessageType::streamsChanged;
    }
};

Message decodeFields(MessageType type, ByteReader& reader) {
    switch (type) {
    case MessageType::hello: return Hello{reader.u32()};
    case MessageType::getFormats:
    case MessageType::getProperties:
    case MessageType::startStream:
    case MessageType::stopStream: return StreamRequest{type, reader.string()};
    case MessageType::setProperties: {
        SetPropertiesRequest request;
        request.streamID = reader.string();
        request.properties = readProperties(reader);
        return request;
    }
    case MessageType::welcome: {
        Welcome welcome;
        welcome.version = reader.u32();
        welcome.streamIDs = readStringList(reader);
        return welcome;
    }
    case MessageType::formats: {
        FormatsReply reply;
        reply.streamID = reader.string();
        const std::uint32_t count = reader.u32();
        if (count > maxFormatCount) {
            throw ProtocolError("list of " + std::to_string(count) + " formats");
        }
        for (std::uint32_t index = 0; index < count; ++index) {
            StreamFormat format;
            format.formatDescription.pixelFormat = reader.u32();
            format.formatDescription.width = reader.i32();
            format.formatDescription.height = reader.i32();
            format.minFrameDuration = readTime(reader);
            format.maxFrameDuration = readTime(reader);
            reply.formats.push_back(format);
        }
        return reply;
    }
    case MessageType::properties:
    case MessageType::propertiesChanged: {
        PropertiesMessage message;
        message.type = type;
        message.streamID = reader.string();
        message.properties = readProperties(reader);
        return message;
    }
    case MessageType::result: {
        Result result;
        const std::uint8_t ok = reader.u8();
        if (ok > 1) {
            throw ProtocolError("result flag of " + std::to_string(ok));
        }
        result.ok = ok == 1;
        result.error = reader.string();
        return result;
    }
    case MessageType::frameRing: {
        FrameRingNotice notice;
        notice.slotCount = reader.u32();
        notice.slotBytes = reader.u64();
        return notice;
    }
    case MessageType::frame: {
        FrameNotice notice;
        notice.slot = reader.u32();
        notice.sequence = reader.u64();
        notice.size = reader.u64();
        notice.bytesPerRow = reader.u32();
        notice.pixelFormat = reader.u32();
        notice.width = reader.i32();
        notice.height = reader.i32();
        notice.timeStamp = readTime(reader);
        notice.duration = readTime(reader);
        return notice;
    }
    case MessageType::streamsChanged: return StreamsChanged{readStringList(reader)};
    }
    throw ProtocolError("unknown message type " + std::to_string(static_cast<unsigned>(type)));
}

bool isKnownType(std::uint16_t type) {
    return (type >= 1 && type <= 6) || (type >= 101 && type <= 108);
}

} // namespace

std::vector<std::uint8_t> encodeMessage(const Message& message) {
    ByteWriter body;
    const MessageType type = std::visit(Encoder{body}, message);
    ByteWriter whole;
    whole.u32(static_cast<std::uint32_t>(body.bytes().size() + 2));
    whole.u16(static_cast<std::uint16_t>(type));
    std::vector<std::uint8_t> bytes = whole.take();
    bytes.insert(bytes.end(), body.bytes().begin(), body.bytes().end());
    if (bytes.size() - lengthFieldBytes > maxMessageBytes) {
        throw ProtocolError("message of " + std::to_string(bytes.size()) + " bytes is too long");
    }
    return bytes;
}

Message decodeMessage(std::uint16_t type, const std::uint8_t* fields, std::size_t size) {
    if (!isKnownType(type)) {
        throw ProtocolError("unknown message type " + std::to_string(type));
    }
    ByteReader reader(fields, size);
    Message message = decodeFields(static_cast<MessageType>(type), reader);
    reader.expectEnd();
    return message;
}

void MessageAssembler::append(const std::uint8_t* data, std::size_t size) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_));
    consumed_ = 0;
    buffer_.insert(buffer_.end(), data, data + size);
    // Check every complete length field now, so that a huge length never makes us buffer more.
    std::size_t offset = consumed_;
    while (offset + lengthFieldBytes <= buffer_.size()) {
        ByteReader reader(buffer_.data() + offset, lengthFieldBytes);
        const std::uint32_t length = reader.u32();
        if (length > maxMessageBytes) {
            throw ProtocolError("message of " + std::to_string(length) + " bytes is too long");
        }
        if (length < 2) {
            throw ProtocolError("message of " + std::to_string(length) + " bytes has no type");
        }
        offset += lengthFieldBytes + length;
    }
}

std::optional<Message> MessageAssembler::next() {
    const std::size_t available = buffer_.size() - consumed_;
    if (available < lengthFieldBytes) {
        return std::nullopt;
    }
    ByteReader lengthReader(buffer_.data() + consumed_, lengthFieldBytes);
    const std::uint32_t length = lengthReader.u32();
    if (available - lengthFieldBytes < length) {
        return std::nullopt;
    }
    const std::uint8_t* start = buffer_.data() + consumed_ + lengthFieldBytes;
    ByteReader typeReader(start, 2);
    const std::uint16_t type = typeReader.u16();
    consumed_ += lengthFieldBytes + length;
    return decodeMessage(type, start + 2, length - 2);
}

} // namespace vcam::socket
