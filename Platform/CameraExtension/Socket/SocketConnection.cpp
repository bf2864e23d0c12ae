#include "Platform/CameraExtension/Socket/SocketConnection.hpp"

#include "Platform/CameraExtension/Socket/WireCoding.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vcam::socket {

namespace {

// Answers and notices a client may leave unread before it is dropped; frames never count, as a
// slow reader only ever has the newest one waiting.
constexpr std::size_t maxUnsentBytes = 1024 * 1024;
// Bytes taken from one client per call to receive().
constexpr std::size_t readBudget = 64 * 1024;

} // namespace

SocketConnection::SocketConnection(int descriptor, StreamingClient client)
    : descriptor_(descriptor), client_(std::move(client)) {}

SocketConnection::~SocketConnection() {
    for (const Outgoing& message : outgoing_) {
        if (message.descriptor >= 0) {
            close(message.descriptor);
        }
    }
    close(descriptor_);
}

bool SocketConnection::receive(std::vector<Message>& messages) {
    std::array<std::uint8_t, 16 * 1024> chunk{};
    for (std::size_t taken = 0; taken < readBudget;) {
        const ssize_t received = recv(descriptor_, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (received > 0) {
            taken += static_cast<std::size_t>(received);
            assembler_.append(chunk.data(), static_cast<std::size_t>(received));
            while (std::optional<Message> message = assembler_.next()) {
                messages.push_back(std::move(*message));
            }
            continue;
        }
        if (received == 0) {
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    return true;
}

void SocketConnection::queue(const Message& message, int descriptorToPass) {
    Outgoing outgoing;
    outgoing.bytes = encodeMessage(message);
    if (outgoingBytes_ + outgoing.bytes.size() > maxUnsentBytes) {
        throw ProtocolError("client left " + std::to_string(outgoingBytes_) + " bytes unread");
    }
    if (descriptorToPass >= 0) {
        outgoing.descriptor = fcntl(descriptorToPass, F_DUPFD_CLOEXEC, 0);
        if (outgoing.descriptor < 0) {
            throw ProtocolError(std::string("cannot pass a descriptor: ") + std::strerror(errno));
        }
    }
    outgoingBytes_ += outgoing.bytes.size();
    outgoing_.push_back(std::move(outgoing));
}

void SocketConnection::queueFrame(const FrameNotice& notice) { pendingFrame_ = notice; }

bool SocketConnection::flush() {
    for (;;) {
        if (outgoing_.empty()) {
            if (!pendingFrame_) {
                return true;
            }
            outgoing_.push_back(Outgoing{encodeMessage(*pendingFrame_)});
            outgoingBytes_ += outgoing_.back().bytes.size();
            pendingFrame_.reset();
        }
        Outgoing& message = outgoing_.front();
        iovec vector{message.bytes.data() + message.sent, message.bytes.size() - message.sent};
        msghdr header{};
        header.msg_iov = &vector;
        header.msg_iovlen = 1;
        alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
        if (message.descriptor >= 0) {
            header.msg_control = control.data();
            header.msg_controllen = control.size();
            cmsghdr* item = CMSG_FIRSTHDR(&header);
            item->cmsg_level = SOL_SOCKET;
            item->cmsg_type = SCM_RIGHTS;
            item->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(item), &message.descriptor, sizeof(int));
        }
        const ssize_t sent = sendmsg(descriptor_, &header, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        if (message.descriptor >= 0) {
            // The descriptor went with the first byte.
            close(message.descriptor);
            message.descriptor = -1;
        }
        message.sent += static_cast<std::size_t>(sent);
        if (message.sent == message.bytes.size()) {
            outgoingBytes_ -= message.bytes.size();
            outgoing_.pop_front();
        }
    }
}

} // namespace vcam::socket
