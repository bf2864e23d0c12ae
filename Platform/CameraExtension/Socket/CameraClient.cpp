#include "Platform/CameraExtension/Socket/CameraClient.hpp"

#include "Platform/Foundation/HostClock.hpp"
#include "Platform/LocalSocket/ListeningSocket.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace vcam::socket {

namespace {

bool isNotice(const Message& message) {
    if (const auto* properties = std::get_if<PropertiesMessage>(&message)) {
        return properties->type == MessageType::propertiesChanged;
    }
    return std::holds_alternative<StreamsChanged>(message);
}

} // namespace

CameraClient::CameraClient(const std::filesystem::path& path) {
    try {
        descriptor_ = localsocket::connectLocalSocket(path);
    } catch (const std::system_error& error) {
        throw CameraClientError(std::string("No camera daemon answers: ") + error.what());
    }
    try {
        try {
            send(Hello{});
        } catch (const CameraClientError&) {
            // A daemon that refused us may have closed before the hello went out; its reason
            // waits to be read all the same.
        }
        const Message answer = awaitAnswer();
        throwIfFailed(answer);
        const auto* welcome = std::get_if<Welcome>(&answer);
        if (welcome == nullptr) {
            throw CameraClientError("The camera daemon answered hello with something else");
        }
        streamIDs_ = welcome->streamIDs;
    } catch (...) {
        close(descriptor_);
        throw;
    }
}

CameraClient::~CameraClient() {
    for (const int received : receivedDescriptors_) {
        close(received);
    }
    close(descriptor_);
}

std::vector<StreamFormat> CameraClient::formats(const std::string& streamID) {
    send(StreamRequest{MessageType::getFormats, streamID});
    const Message answer = awaitAnswer();
    throwIfFailed(answer);
    const auto* reply = std::get_if<FormatsReply>(&answer);
    if (reply == nullptr) {
        throw CameraClientError("The camera daemon answered a format request with something else");
    }
    return reply->formats;
}

StreamProperties CameraClient::properties(const std::string& streamID) {
    send(StreamRequest{MessageType::getProperties, streamID});
    const Message answer = awaitAnswer();
    throwIfFailed(answer);
    const auto* reply = std::get_if<PropertiesMessage>(&answer);
    if (reply == nullptr) {
        throw CameraClientError("The camera daemon answered a property request with something else");
    }
    return reply->properties;
}

void CameraClient::setProperties(const std::string& streamID, const StreamProperties& properties) {
    send(SetPropertiesRequest{streamID, properties});
    throwIfFailed(awaitAnswer());
}

void CameraClient::startStream(const std::string& streamID) {
    send(StreamRequest{MessageType::startStream, streamID});
    throwIfFailed(awaitAnswer());
}

void CameraClient::stopStream(const std::string& streamID) {
    send(StreamRequest{MessageType::stopStream, streamID});
    throwIfFailed(awaitAnswer());
    latestFrame_.reset();
}

std::optional<ReceivedFrame> CameraClient::nextFrame(std::chrono::milliseconds timeout) {
    const std::uint64_t deadline = foundation::hostTimeNanoseconds() + static_cast<std::uint64_t>(timeout.count()) * 1000000;
    for (;;) {
        if (latestFrame_ && ring_) {
            ReceivedFrame frame;
            frame.notice = *latestFrame_;
            frame.receivedNanoseconds = latestFrameNanoseconds_;
            latestFrame_.reset();
            if (ring_->read(frame.notice, frame.pixels)) {
                return frame;
            }
            continue;
        }
        const std::uint64_t now = foundation::hostTimeNanoseconds();
        if (now >= deadline || !receiveSome(static_cast<int>((deadline - now + 999999) / 1000000))) {
            return std::nullopt;
        }
    }
}

std::vector<Message> CameraClient::takeNotices() {
    std::vector<Message> taken;
    taken.swap(notices_);
    return taken;
}

void CameraClient::send(const Message& message) {
    const std::vector<std::uint8_t> bytes = encodeMessage(message);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = ::send(descriptor_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw CameraClientError(std::string("The camera daemon went away: ") + std::strerror(errno));
        }
        sent += static_cast<std::size_t>(count);
    }
}

Message CameraClient::awaitAnswer() {
    while (answers_.empty()) {
        receiveSome(-1);
    }
    Message answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

bool CameraClient::receiveSome(int timeoutMilliseconds) {
    pollfd waiting{descriptor_, POLLIN, 0};
    const int ready = poll(&waiting, 1, timeoutMilliseconds);
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
        return false;
    }
    std::array<std::uint8_t, 16 * 1024> chunk{};
    iovec vector{chunk.data(), chunk.size()};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * 4)> control{};
    msghdr header{};
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    const ssize_t received = recvmsg(descriptor_, &header, MSG_CMSG_CLOEXEC);
    if (received <= 0) {
        throw CameraClientError(received == 0 ? std::string("The camera daemon closed the connection")
                                              : std::string("The camera daemon went away: ") + std::strerror(errno));
    }
    for (cmsghdr* item = CMSG_FIRSTHDR(&header); item != nullptr; item = CMSG_NXTHDR(&header, item)) {
        if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SCM_RIGHTS) {
            const std::size_t count = (item->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t index = 0; index < count; ++index) {
                int received = -1;
                std::memcpy(&received, CMSG_DATA(item) + index * sizeof(int), sizeof(int));
                receivedDescriptors_.push_back(received);
            }
        }
    }
    try {
        assembler_.append(chunk.data(), static_cast<std::size_t>(received));
        while (std::optional<Message> message = assembler_.next()) {
            keep(std::move(*message));
        }
    } catch (const ProtocolError& error) {
        throw CameraClientError(std::string("The camera daemon broke the protocol: ") + error.what());
    }
    return true;
}

void CameraClient::keep(Message message) {
    if (const auto* frame = std::get_if<FrameNotice>(&message)) {
        latestFrame_ = *frame;
        latestFrameNanoseconds_ = foundation::hostTimeNanoseconds();
    } else if (const auto* ring = std::get_if<FrameRingNotice>(&message)) {
        if (receivedDescriptors_.empty()) {
            throw CameraClientError("The camera daemon announced a frame ring without its file");
        }
        const int file = receivedDescriptors_.front();
        receivedDescriptors_.pop_front();
        try {
            ring_ = std::make_unique<FrameRingView>(file, *ring);
        } catch (const std::exception& error) {
            close(file);
            throw CameraClientError(std::string("The camera daemon's frame ring is unusable: ") + error.what());
        }
        close(file);
        latestFrame_.reset();
    } else if (isNotice(message)) {
        notices_.push_back(std::move(message));
    } else {
        answers_.push_back(std::move(message));
    }
}

void CameraClient::throwIfFailed(const Message& answer) {
    if (const auto* result = std::get_if<Result>(&answer); result != nullptr && !result->ok) {
        throw CameraClientError(result->error);
    }
}

} // namespace vcam::socket
