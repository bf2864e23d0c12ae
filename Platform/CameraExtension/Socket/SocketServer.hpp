#pragma once

#include "Platform/CameraExtension/Socket/Protocol.hpp"
#include "Platform/CameraExtension/StreamingClient.hpp"
#include "Platform/CoreVideo/SampleBuffer.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vcam::socket {

// The camera socket's listening end and its one I/O thread: accepts clients of our own user,
// reads and checks their messages, writes answers and notices, and fans frames out through a
// shared-memory ring per stream. It never calls into the daemon's object model: new connections
// go to `onConnected`, requests to `onRequest`, closed connections to `onDisconnected`, all called
// on the I/O thread.
//
// Every other member may be called from any thread; it queues the work for the I/O thread and
// returns at once.
class SocketServer {
public:
    struct Callbacks {
        // A peer of our own user connected.
        std::function<void(std::uint64_t connection, const StreamingClient& client)> onConnected;
        // A request from a client that said hello (the hello itself included).
        std::function<void(std::uint64_t connection, const StreamingClient& client, const Message& request)> onRequest;
        // Called once per connection, however it ended.
        std::function<void(std::uint64_t connection, const StreamingClient& client)> onDisconnected;
    };

    // Binds the socket at `path` (its folder is created with mode 0700) and starts the thread.
    // Throws std::system_error when the socket cannot be made or another daemon serves there.
    SocketServer(const std::filesystem::path& path, Callbacks callbacks);
    // Closes every connection (without calling onDisconnected), stops the thread, removes the socket.
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    void reply(std::uint64_t connection, Message message);
    // Closes the connection with one log line naming the client and `reason`.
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
