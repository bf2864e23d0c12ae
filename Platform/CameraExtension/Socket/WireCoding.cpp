/*
 * Codes the socket messages' little-endian fields. The writer appends bytes least significant
 * first, and string prefixes the text with a u16 length. The reader moves a cursor through a
 * borrowed buffer and checks the bytes left before every read, so a short message throws
 * ProtocolError rather than reading past the buffer.
 */
#include "Platform/CameraExtension/Socket/WireCoding.hpp"

namespace vcam::socket {

void ByteWriter::put(std::uint64_t value, int size) {
    // For 0x0102 with size 2, the bytes written are 02 then 01.
    for (int byte = 0; byte < size; ++byte) {
        bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * byte)));
    }
}

void ByteWriter::string(std::string_view text) {
    if (text.size() > maxStringBytes) {
        throw ProtocolError("text field of " + std::to_string(text.size()) + " bytes is too long");
    }
    // The cast cannot truncate, since maxStringBytes is below 65536.
    u16(static_cast<std::uint16_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
}

std::uint64_t ByteReader::get(int size) {
    // Compares the bytes left rather than offset_ + size against size_; offset_ never passes
    // size_, so the subtraction cannot wrap.
    if (size_ - offset_ < static_cast<std::size_t>(size)) {
        throw ProtocolError("message ends inside a field");
    }
    std::uint64_t value = 0;
    for (int byte = 0; byte < size; ++byte) {
        value |= static_cast<std::uint64_t>(data_[offset_ + byte]) << (8 * byte);
    }
    offset_ += size;
    return value;
}

std::string ByteReader::string() {
    const std::size_t length = u16();
    // The cap is checked before the bytes left, so a declared length of 5000 is refused as too
    // long even when 5000 bytes follow.
    if (length > maxStringBytes) {
        throw ProtocolError("text field of " + std::to_string(length) + " bytes is too long");
    }
    if (size_ - offset_ < length) {
        throw ProtocolError("message ends inside a text field");
    }
    std::string text(reinterpret_cast<const char*>(data_ + offset_), length);
    offset_ += length;
    return text;
}

void ByteReader::expectEnd() const {
    if (offset_ != size_) {
        throw ProtocolError(std::to_string(size_ - offset_) + " unexpected bytes at the end of a message");
    }
}

} // namespace vcam::socket
