#pragma once

#include "Platform/CameraExtension/Socket/PeerIdentity.hpp"
#include "Platform/CameraExtension/Socket/Protocol.hpp"
#include "Platform/CameraExtension/Socket/SocketServer.hpp"
#include "Platform/CameraExtension/Transport.hpp"
#include "Platform/Foundation/Mutex.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>

namespace foundation {
class SerialQueue;
}

namespace vcam {

// Serves the camera to programs of our own user over a local socket (socket::SocketServer does
// the I/O, Protocol.hpp has the messages). Each connection is one client of the host. Requests
// reach the host one at a time, in order, on a queue of this transport, so a slow host call
// never holds up frames.
class SocketTransport final : public Transport {
public:
    // Listens at socket::defaultSocketPath(), found when it starts.
    SocketTransport();
    explicit SocketTransport(std::filesystem::path socketPath, socket::ServerLimits limits = {});
    ~SocketTransport() override;

    std::string name() const override { return "socket"; }
    // Starts listening; throws std::system_error when the socket cannot be made or, for the
    // default path, when the user has no runtime folder of their own.
    void start(TransportHost& host) override;
    void stop() override;
    void send(const std::string& streamID, const std::vector<std::string>& clientIDs,
              const video::SampleBufferRef& sample) override;
    void propertiesChanged(const std::string& streamID, const StreamProperties& properties) override;
    void streamsChanged() override;

    const std::filesystem::path& socketPath() const { return socketPath_; }

private:
    // On the request queue.
    void handleConnected(std::uint64_t connection, const StreamingClient& client);
    void handleRequest(std::uint64_t connection, const socket::Message& request);
    void handleHello(std::uint64_t connection, const socket::Hello& hello);
    void handleStreamRequest(std::uint64_t connection, const socket::StreamRequest& request);
    void handleSetProperties(std::uint64_t connection, const socket::SetPropertiesRequest& request);
    void startStreaming(std::uint64_t connection, const std::string& streamID);
    void stopStreaming(std::uint64_t connection, const std::string& streamID);
    void handleDisconnected(std::uint64_t connection);
    void disconnectFromHost(const std::string& clientID);
    std::vector<std::string> streamIDs();
    void reply(std::uint64_t connection, socket::Message answer);
    void closeConnection(std::uint64_t connection, std::string reason);

    std::filesystem::path socketPath_;
    socket::ServerLimits limits_;
    TransportHost* host_ = nullptr;
    std::unique_ptr<foundation::SerialQueue> requests_;

    foundation::Mutex serverMutex_;
    std::unique_ptr<socket::SocketServer> server_ GLIMSORA_GUARDED_BY(serverMutex_);

    // Touched only on the request queue: the host's client of each connection it accepted, and
    // the stream each streams (one at a time, so that frame notices need not name it).
    std::map<std::uint64_t, std::string> clientIDs_;
    std::map<std::uint64_t, std::string> streaming_;
    bool stopped_ = false;
};

} // namespace vcam
