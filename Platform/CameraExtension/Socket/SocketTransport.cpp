/*
 * Bridges the camera socket server to the transport host. Server callbacks arrive on the I/O
 * thread and are copied onto a serial request queue. There each connection's requests are checked
 * against per-connection maps and turned into host calls and replies. start creates the queue
 * before the server; stop settles host state on the queue, then destroys the server (joining its
 * I/O thread) before the queue, so no callback lands on a destroyed queue. Frames and notices from
 * other threads go straight to the server under serverMutex_, which also lets them find the server
 * gone after stop.
 */
#include "Platform/CameraExtension/Socket/SocketTransport.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/SerialQueue.hpp"

#include <exception>

namespace vcam {

namespace {

const foundation::Logger& transportLog() {
    static const foundation::Logger log("com.durnvexel.glimsora.Extension", "socket");
    return log;
}

// Turns a host exception into a failed Result carrying its text, so the request still gets the one
// answer each request is owed.
socket::Result failure(const std::exception& error) { return socket::Result{false, error.what()}; }

} // namespace

SocketTransport::SocketTransport() = default;

SocketTransport::SocketTransport(std::filesystem::path socketPath, socket::ServerLimits limits)
    : socketPath_(std::move(socketPath)), limits_(limits) {}

SocketTransport::~SocketTransport() { stop(); }

void SocketTransport::start(TransportHost& host) {
    // A live request queue marks a running transport, so starting twice does nothing.
    if (requests_) {
        return;
    }
    if (socketPath_.empty()) {
        // Found at the first start that can: a retry after the user mends the runtime folder serves.
        socketPath_ = socket::defaultSocketPath();
    }
    // host_, stopped_ and requests_ are all ready before the server is made, because the callbacks
    // below use them as soon as the server accepts.
    host_ = &host;
    stopped_ = false;
    requests_ = std::make_unique<foundation::SerialQueue>("Glimsora.CameraSocket.Requests");
    socket::SocketServer::Callbacks callbacks;
    // Each callback only copies its arguments into a task on the request queue, so the I/O thread
    // never waits on the host.
    callbacks.onConnected = [this](std::uint64_t connection, const StreamingClient& client) {
        requests_->async([this, connection, client] { handleConnected(connection, client); });
    };
    callbacks.onRequest = [this](std::uint64_t connection, const StreamingClient&, const socket::Message& request) {
        requests_->async([this, connection, request] { handleRequest(connection, request); });
    };
    callbacks.onDisconnected = [this](std::uint64_t connection, const StreamingClient&) {
        requests_->async([this, connection] { handleDisconnected(connection); });
    };
    try {
        // The server is built outside the lock and published under it, so the locked callers see
        // either no server or a listening one.
        auto server = std::make_unique<socket::SocketServer>(socketPath_, std::move(callbacks), limits_);
        foundation::LockGuard lock(serverMutex_);
        server_ = std::move(server);
        transportLog().notice("Camera socket listens at " + socketPath_.string());
    } catch (...) {
        // Dropping the queue keeps the rule that an empty requests_ means not started, so a later
        // start tries again, reusing the socketPath_ found above.
        requests_.reset();
        throw;
    }
}

void SocketTransport::stop() {
    // Stopping before start, or twice, does nothing.
    if (!requests_) {
        return;
    }
    // sync runs after every task already queued, and stopped_ makes later tasks do nothing. Each
    // client the host accepted is disconnected here once, and clearing clientIDs_ keeps
    // handleDisconnected from doing it again.
    requests_->sync([this] {
        stopped_ = true;
        for (const auto& [connection, clientID] : clientIDs_) {
            disconnectFromHost(clientID);
        }
        clientIDs_.clear();
        streaming_.clear();
    });
    // The server is moved out under the lock but destroyed outside it, so callers waiting on
    // serverMutex_ are not held through the join and then find server_ empty.
    std::unique_ptr<socket::SocketServer> server;
    {
        foundation::LockGuard lock(serverMutex_);
        server = std::move(server_);
    }
    // Joins the I/O thread first, so that nothing queues requests while the queue winds down.
    server.reset();
    requests_.reset();
}

void SocketTransport::send(const std::string& streamID, const std::vector<std::string>& clientIDs,
                           const video::SampleBufferRef& sample) {
    // Frames skip the request queue and go straight to the server; after stop server_ is empty and
    // the frame is dropped.
    foundation::LockGuard lock(serverMutex_);
    if (server_) {
        server_->publishFrame(streamID, clientIDs, sample);
    }
}

void SocketTransport::propertiesChanged(const std::string& streamID, const StreamProperties& properties) {
    foundation::LockGuard lock(serverMutex_);
    if (server_) {
        server_->broadcast(socket::PropertiesMessage{socket::MessageType::propertiesChanged, streamID, properties});
    }
}

void SocketTransport::streamsChanged() {
    if (!requests_) {
        return;
    }
    // The host is asked from our own queue: the caller may be one the host waits on.
    requests_->async([this] {
        // A task queued before stop but run after it must not reach the host.
        if (stopped_) {
            return;
        }
        // Listing the streams asks the host and may throw; the notice is then skipped and the
        // error logged, so nothing escapes the queue task.
        try {
            socket::StreamsChanged notice{streamIDs()};
            foundation::LockGuard lock(serverMutex_);
            if (server_) {
                server_->broadcast(std::move(notice));
            }
        } catch (const std::exception& error) {
            transportLog().error(std::string("Could not list the camera streams: ") + error.what());
        }
    });
}

void SocketTransport::reply(std::uint64_t connection, socket::Message answer) {
    foundation::LockGuard lock(serverMutex_);
    if (server_) {
        server_->reply(connection, std::move(answer));
    }
}

void SocketTransport::closeConnection(std::uint64_t connection, std::string reason) {
    foundation::LockGuard lock(serverMutex_);
    if (server_) {
        server_->closeConnection(connection, std::move(reason));
    }
}

// Flattens every device's streams in the host's order: two devices with two and one stream give
// three IDs. host_ is used unchecked, so this runs only after start.
std::vector<std::string> SocketTransport::streamIDs() {
    std::vector<std::string> identifiers;
    for (const DeviceDescription& device : host_->devices()) {
        for (const StreamDescription& stream : device.streams) {
            identifiers.push_back(stream.streamID);
        }
    }
    return identifiers;
}

void SocketTransport::handleConnected(std::uint64_t connection, const StreamingClient& client) {
    if (stopped_) {
        return;
    }
    // A client enters clientIDs_ only if the host accepted it. A refused one is closed, its queued
    // requests are dropped, and its disconnect reaches the host no call.
    try {
        host_->connectClient(client);
    } catch (const std::exception& error) {
        closeConnection(connection, std::string("refused: ") + error.what());
        return;
    }
    clientIDs_[connection] = client.clientID;
}

void SocketTransport::handleRequest(std::uint64_t connection, const socket::Message& request) {
    // Requests of a connection the host refused, or of one already closed, are dropped.
    if (stopped_ || !clientIDs_.contains(connection)) {
        return;
    }
    if (const auto* hello = std::get_if<socket::Hello>(&request)) {
        handleHello(connection, *hello);
    } else if (const auto* streamRequest = std::get_if<socket::StreamRequest>(&request)) {
        handleStreamRequest(connection, *streamRequest);
    } else if (const auto* setRequest = std::get_if<socket::SetPropertiesRequest>(&request)) {
        handleSetProperties(connection, *setRequest);
    }
}

void SocketTransport::handleHello(std::uint64_t connection, const socket::Hello& hello) {
    // A mismatched version is answered before the close, so the client can read why; the log line
    // then names both versions.
    if (hello.version != socket::protocolVersion) {
        reply(connection, socket::Result{false, "unsupported protocol version"});
        closeConnection(connection, "speaks protocol version " + std::to_string(hello.version) + ", not " +
                                        std::to_string(socket::protocolVersion));
        return;
    }
    // Listing the streams may throw from the host; the client then gets a failed Result rather
    // than no answer.
    try {
        reply(connection, socket::Welcome{socket::protocolVersion, streamIDs()});
    } catch (const std::exception& error) {
        reply(connection, failure(error));
    }
}

void SocketTransport::handleStreamRequest(std::uint64_t connection, const socket::StreamRequest& request) {
    // Start and stop answer for themselves. getFormats and every other stream request type call
    // the host, and a host exception becomes a failed Result; any type not named here is answered
    // with the stream's properties.
    switch (request.type) {
    case socket::MessageType::startStream: startStreaming(connection, request.streamID); return;
    case socket::MessageType::stopStream: stopStreaming(connection, request.streamID); return;
    case socket::MessageType::getFormats:
        try {
            reply(connection, socket::FormatsReply{request.streamID, host_->formats(request.streamID)});
        } catch (const std::exception& error) {
            reply(connection, failure(error));
        }
        return;
    default:
        try {
            reply(connection, socket::PropertiesMessage{socket::MessageType::properties, request.streamID,
                                                        host_->properties(request.streamID)});
        } catch (const std::exception& error) {
            reply(connection, failure(error));
        }
        return;
    }
}

void SocketTransport::handleSetProperties(std::uint64_t connection, const socket::SetPropertiesRequest& request) {
    try {
        // handleRequest already checked that this connection has an entry, so at() finds one.
        host_->setProperties(request.streamID, clientIDs_.at(connection), request.properties);
        reply(connection, socket::Result{});
    } catch (const std::exception& error) {
        reply(connection, failure(error));
    }
}

void SocketTransport::startStreaming(std::uint64_t connection, const std::string& streamID) {
    // A second start is treated as breaking the protocol: the connection is closed without an
    // answer.
    if (streaming_.contains(connection)) {
        closeConnection(connection, "asked to start a stream while streaming");
        return;
    }
    try {
        host_->startStream(streamID, clientIDs_.at(connection));
    } catch (const std::exception& error) {
        reply(connection, failure(error));
        return;
    }
    // Recorded only after the host accepted, so a failed start leaves the connection free to try
    // again, and stopStreaming refuses a stream the host never started.
    streaming_[connection] = streamID;
    reply(connection, socket::Result{});
}

void SocketTransport::stopStreaming(std::uint64_t connection, const std::string& streamID) {
    const auto found = streaming_.find(connection);
    // Stopping anything but the connection's current stream closes it; streaming A and asking to
    // stop B, or stopping with nothing started, both end the connection.
    if (found == streaming_.end() || found->second != streamID) {
        closeConnection(connection, "asked to stop a stream it was not streaming");
        return;
    }
    // Erased before the host call, so even when stopStream throws the connection no longer streams
    // and may start again. That failure is only logged, and the client still gets success.
    streaming_.erase(found);
    try {
        host_->stopStream(streamID, clientIDs_.at(connection));
    } catch (const std::exception& error) {
        transportLog().error(std::string("Stopping a camera client's stream failed: ") + error.what());
    }
    reply(connection, socket::Result{});
}

// Runs for every connection onConnected saw, including ones the host refused. Those have no
// clientIDs_ entry and reach the host no call. After stop the maps are empty, so nothing happens.
void SocketTransport::handleDisconnected(std::uint64_t connection) {
    streaming_.erase(connection);
    const auto found = clientIDs_.find(connection);
    if (found == clientIDs_.end()) {
        return;
    }
    const std::string clientID = found->second;
    clientIDs_.erase(found);
    if (!stopped_) {
        disconnectFromHost(clientID);
    }
}

void SocketTransport::disconnectFromHost(const std::string& clientID) {
    // Both callers are cleanup paths with nobody to answer, so a host failure is logged rather
    // than thrown.
    try {
        host_->disconnectClient(clientID);
    } catch (const std::exception& error) {
        transportLog().error(std::string("Disconnecting a camera client failed: ") + error.what());
    }
}

} // namespace vcam
