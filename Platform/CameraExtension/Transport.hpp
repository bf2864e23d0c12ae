#pragma once

#include "Platform/CameraExtension/Properties.hpp"
#include "Platform/CameraExtension/StreamFormat.hpp"
#include "Platform/CameraExtension/StreamingClient.hpp"
#include "Platform/CoreVideo/SampleBuffer.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vcam {

// A published stream, as a client sees it.
struct StreamDescription {
    std::string streamID;
    std::string localizedName;

    friend bool operator==(const StreamDescription&, const StreamDescription&) = default;
};

// A published device with its streams and the provider's and device's properties.
struct DeviceDescription {
    std::string deviceID;
    std::string localizedName;
    std::optional<std::string> manufacturer;
    std::optional<std::string> model;
    std::vector<StreamDescription> streams;

    friend bool operator==(const DeviceDescription&, const DeviceDescription&) = default;
};

// What a transport asks of the provider for its clients. Each transport gets a host of its own,
// which knows the clients it connected. Each call may come from any of the transport's threads; the provider runs the source callbacks behind it on its client queue and
// waits for the answer. Calls about a stream that does not exist throw ProviderError; a source
// that refuses throws its own error (its text is what the client should be told).
class TransportHost {
public:
    virtual ~TransportHost() = default;

    // The devices and streams a client can use, in the order they were added.
    virtual std::vector<DeviceDescription> devices() = 0;
    virtual std::vector<StreamFormat> formats(const std::string& streamID) = 0;
    // Every property the stream publishes.
    virtual StreamProperties properties(const std::string& streamID) = 0;
    // Asked by the client `clientID`, whom the source may name in its log.
    virtual void setProperties(const std::string& streamID, const std::string& clientID,
                               const StreamProperties& properties) = 0;

    // A new client; throws when the provider refuses it (the transport then drops it).
    virtual void connectClient(const StreamingClient& client) = 0;
    // The client went away (closed, crashed, stopped reading): every stream it still streams is
    // stopped for it, one stop each, then the provider is told. Unknown clients are ignored.
    virtual void disconnectClient(const std::string& clientID) = 0;

    // authorizedToStartStream then startStream. From just before startStream the client is among
    // the stream's streaming clients; when either refuses, it is not, and this throws. A client
    // that already streams this stream is not started again.
    virtual void startStream(const std::string& streamID, const std::string& clientID) = 0;
    // One stopStream for a client that streams this stream; the client leaves the streaming
    // clients just before. A client that does not stream it is ignored.
    virtual void stopStream(const std::string& streamID, const std::string& clientID) = 0;
};

// One way frames leave the process. The provider owns its transports, starts them when a device
// is first added, tells them what changed, and stops them when its service stops.
//
// The calls from the provider (send, propertiesChanged, streamsChanged) must return at once and
// must never wait for the host: they may come from the client queue itself or from a thread that
// holds a lock a source callback needs.
class Transport {
public:
    virtual ~Transport() = default;

    // A short name for log lines: "socket", "loopback".
    virtual std::string name() const = 0;

    // Begins serving clients through `host`, which outlives the transport's service. Throws
    // (any std::exception) when it cannot serve now; the provider then tries again at its next
    // attempt to add a device. A missing optional resource that may appear later (the loopback
    // module) is not a failure: the transport watches for it and attaches on its own.
    virtual void start(TransportHost& host) = 0;
    // Disconnects every client (each through host.disconnectClient) and stops serving.
    virtual void stop() = 0;

    // A frame for these clients of this transport: those that stream `streamID` now, as the
    // provider counts them (never empty). The newest frame wins: a client still busy with an
    // older one skips it. Never blocks.
    virtual void send(const std::string& streamID, const std::vector<std::string>& clientIDs,
                      const video::SampleBufferRef& sample) = 0;
    // The stream's source announced new property values (only the changed ones are set).
    virtual void propertiesChanged(const std::string& streamID, const StreamProperties& properties) = 0;
    // A device or stream was added, removed or replaced; host.devices() has the new list.
    virtual void streamsChanged() = 0;
};

} // namespace vcam
