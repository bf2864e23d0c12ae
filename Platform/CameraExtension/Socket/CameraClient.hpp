#pragma once

#include "Platform/CameraExtension/Socket/FrameRing.hpp"
#include "Platform/CameraExtension/Socket/PeerIdentity.hpp"
#include "Platform/CameraExtension/Socket/Protocol.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vcam::socket {

// Raised by CameraClient: the daemon refused a request (its text), broke the protocol, or went away.
class CameraClientError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A frame copied out of the daemon's ring.
struct ReceivedFrame {
    FrameNotice notice;
    std::vector<std::uint8_t> pixels;
    // Host clock when the notice arrived.
    std::uint64_t receivedNanoseconds = 0;
};

// The client side of the camera socket, for tools and tests: one blocking connection. Requests
// wait for their answer; notices that arrive meanwhile are kept (the newest frame, the property
// and stream changes in order).
class CameraClient {
public:
    // Connects and says hello; throws CameraClientError when nothing serves at `path` or the
    // daemon does not welcome us (with the daemon's reason when it gives one, such as a camera
    // that serves as many programs as it takes).
    explicit CameraClient(const std::filesystem::path& path = defaultSocketPath());
    ~CameraClient();
    CameraClient(const CameraClient&) = delete;
    CameraClient& operator=(const CameraClient&) = delete;

    const std::vector<std::string>& streamIDs() const { return streamIDs_; }

    std::vector<StreamFormat> formats(const std::string& streamID);
    StreamProperties properties(const std::string& streamID);
    void setProperties(const std::string& streamID, const StreamProperties& properties);
    void startStream(const std::string& streamID);
    void stopStream(const std::string& streamID);

    // The next frame not yet taken, waiting up to `timeout`; nothing when none came. A frame
    // overwritten before it could be copied is skipped.
    std::optional<ReceivedFrame> nextFrame(std::chrono::milliseconds timeout);

    // Property and stream-change notices received so far, oldest first; taking them empties the list.
    std::vector<Message> takeNotices();

private:
    void send(const Message& message);
    // Reads until a message other than a notice arrives, keeping the notices.
    Message awaitAnswer();
    // Reads what arrives within `timeout` (forever when negative); false on time-out.
    bool receiveSome(int timeoutMilliseconds);
    void keep(Message message);
    static void throwIfFailed(const Message& answer);

    int descriptor_ = -1;
    std::vector<std::string> streamIDs_;
    MessageAssembler assembler_;
    std::deque<Message> answers_;
    std::vector<Message> notices_;
    std::optional<FrameNotice> latestFrame_;
    std::uint64_t latestFrameNanoseconds_ = 0;
    std::unique_ptr<FrameRingView> ring_;
    std::deque<int> receivedDescriptors_;
};

} // namespace vcam::socket
