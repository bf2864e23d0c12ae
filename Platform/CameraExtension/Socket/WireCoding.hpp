#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Little-endian fixed-width fields of the camera socket's messages. Reading never goes past the
// bytes it was given: a short or over-long field throws ProtocolError.
namespace vcam::socket {

// Raised for a message that breaks the protocol; the connection that sent it is closed.
class ProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ByteWriter {
public:
    void u8(std::uint8_t value) { bytes_.push_back(value); }
    void u16(std::uint16_t value) { put(value, 2); }
    void u32(std::uint32_t value) { put(value, 4); }
    void u64(std::uint64_t value) { put(value, 8); }
    void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
    void i64(std::int64_t value) { u64(static_cast<std::uint64_t>(value)); }
    // A u16 length, then the bytes; throws ProtocolError beyond `maxStringBytes`.
    void string(std::string_view text);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    void put(std::uint64_t value, int size);

    std::vector<std::uint8_t> bytes_;
};

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t u8() { return static_cast<std::uint8_t>(get(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(get(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(get(4)); }
    std::uint64_t u64() { return get(8); }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    std::string string();

    // Throws when bytes are left over: every message has an exact size.
    void expectEnd() const;

private:
    std::uint64_t get(int size);

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

// Longest text field (stream identifiers, error texts).
inline constexpr std::size_t maxStringBytes = 1024;

} // namespace vcam::socket
