#pragma once

#include "Platform/CameraExtension/Socket/Protocol.hpp"
#include "Platform/CameraExtension/StreamingClient.hpp"
#include "Platform/CoreVideo/SampleBuffer.hpp"
#include "Platform/LocalSocket/Acceptor.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vcam::socket {

// How much the server lets one client, or all of them, take.
struct ServerLimits {
    // Programs of our user that said hello, served at once; more are refused until one leaves.
    std::size_t maxConnections = 32;
    // A client says hello first; a connection that stays silent this long is closed. As many
    // connections as maxConnections may wait for their hello at once: a newer one closes the
    // one that waited longest, so that silent connections can take neither a client's place nor
    // the daemon's descriptors.
    std::chrono::milliseconds helloTimeout{2000};
    // Requests a client may have waiting for their answers; a client that sends more without
    // waiting is dropped, so that it can neither fill our memory nor keep the others waiting.
    std::uint32_t maxUnansweredRequests = 32;
    // How long accepting pauses when the process is out of descriptors, and the calm that ends a
    // logged spell of refusals, for that and for clients refused beyond maxConnections, and a
    // spell of clients closed for a fault.
    localsocket::AcceptPause acceptPause;
};

// The camera socket's listening end and its one I/O thread: accepts clients of our own user,
// reads and checks their messages, writes answers and notices, and fans frames out through a
// shared-memory ring per stream. Clients cannot make it spin or hoard: the number of clients is
// capped, a connection that says no hello within a short time is closed (and counts against no
// client's place meanwhile), and one that leaves too many requests unanswered or too many answers
// unread is dropped. It never calls into the daemon's object model: new connections
// go to `onConnected`, requests to `onRequest`, closed connections to `onDisconnected`, all called
// on the I/O thread.
//
// Every other member may be called from any thread; it queues the work for the I/O thread and
// returns at once.
class SocketServer {
public:
    struct Callbacks {
        // A peer of our own user said hello and is served (a connection that has not is nobody's
        // business but the server's).
        std::function<void(std::uint64_t connection, const StreamingClient& client)> onConnected;
        // A request from a client that said hello (the hello itself included, right after onConnected).
        std::function<void(std::uint64_t connection, const StreamingClient& client, const Message& request)> onRequest;
        // Called once per connection that onConnected was called for, however it ended.
        std::function<void(std::uint64_t connection, const StreamingClient& client)> onDisconnected;
    };

    // Binds the socket at `path` (its folder is created with mode 0700) and starts the thread.
    // Throws std::system_error when the socket cannot be made or another daemon serves there.
    SocketServer(const std::filesystem::path& path, Callbacks callbacks, ServerLimits limits = {});
    // Closes every connection (without calling onDisconnected), stops the thread, removes the socket.
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    // The answer to the connection's oldest unanswered request; every request gets one.
    void reply(std::uint64_t connection, Message message);
    // Closes the connection, logging the client and `reason` (one line for a spell of them).
    void closeConnection(std::uint64_t connection, std::string reason);
    // Sends a notice to every client that said hello.
    void broadcast(Message notice);
    // Hands a frame of `streamID` to the clients named; a newer frame of the stream replaces one
    // not yet copied out.
    void publishFrame(const std::string& streamID, std::vector<std::string> clientIDs,
                      video::SampleBufferRef frame);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vcam::socket
