// Fuzz driver: bytes arriving on the camera socket, cut into messages and decoded as either side
// of a connection does. Byte 0 sets how many bytes each read delivers (1 to 256), so messages also
// arrive split across reads; the rest is the stream.

#include "Platform/CameraExtension/Socket/Protocol.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Every decoded message must encode to bytes that decode to the same message.
void checkRoundTrip(const vcam::socket::Message& message) {
    const std::vector<std::uint8_t> bytes = vcam::socket::encodeMessage(message);
    vcam::socket::MessageAssembler assembler;
    assembler.append(bytes.data(), bytes.size());
    const std::optional<vcam::socket::Message> again = assembler.next();
    if (!again || !(*again == message) || !assembler.empty()) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t readSize = std::size_t{data[0]} + 1;
    vcam::socket::MessageAssembler assembler;
    try {
        for (std::size_t offset = 1; offset < size; offset += readSize) {
            assembler.append(data + offset, std::min(readSize, size - offset));
            while (const std::optional<vcam::socket::Message> message = assembler.next()) {
                checkRoundTrip(*message);
            }
        }
    } catch (const vcam::socket::ProtocolError&) {
        // A connection that breaks the protocol is closed; nothing else happens.
    }
    return 0;
}
