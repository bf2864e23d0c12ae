#pragma once

#include "Platform/CameraExtension/Socket/Protocol.hpp"
#include "Platform/CameraExtension/StreamingClient.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace vcam::socket {

// One client's end of the camera socket, used only by the server's I/O thread. Nothing here
// blocks: reads take what has arrived, writes send what the socket takes and keep the rest.
class SocketConnection {
public:
    SocketConnection(int descriptor, StreamingClient client);
    ~SocketConnection();
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    int descriptor() const { return descriptor_; }
    const StreamingClient& client() const { return client_; }

    // Reads what is waiting, up to a budget per call so that one busy client cannot hold up the
    // others (the rest stays in the socket for the next call), and appends the whole messages to
    // `messages`. False when the peer closed its end; throws ProtocolError for a malformed or
    // oversized message.
    bool receive(std::vector<Message>& messages);

    // Queues a message, with a descriptor to pass along (duplicated; the caller keeps its own).
    // Throws ProtocolError when the client has left too much unread.
    void queue(const Message& message, int descriptorToPass = -1);
    // Queues a frame notice. While earlier messages wait, only the newest frame notice is kept.
    void queueFrame(const FrameNotice& notice);

    // Sends what the socket takes. Returns false when the connection failed; `wantsWrite` tells
    // whether bytes are left for when the socket can take more.
    bool flush();
    bool wantsWrite() const { return !outgoing_.empty() || pendingFrame_.has_value(); }

    // Protocol state kept by the server.
    const std::chrono::steady_clock::time_point acceptedAt = std::chrono::steady_clock::now();
    bool greeted = false;
    // Requests handed on whose answer has not been queued yet.
    std::uint32_t unansweredRequests = 0;
    std::uint64_t ringGeneration = 0;

private:
    struct Outgoing {
        std::vector<std::uint8_t> bytes;
        std::size_t sent = 0;
        int descriptor = -1;
    };

    int descriptor_;
    StreamingClient client_;
    MessageAssembler assembler_;
    std::deque<Outgoing> outgoing_;
    std::size_t outgoingBytes_ = 0;
    std::optional<FrameNotice> pendingFrame_;
};

} // namespace vcam::socket
