#pragma once

#include "Platform/CameraExtension/Properties.hpp"
#include "Platform/CameraExtension/Sources.hpp"
#include "Platform/CameraExtension/StreamingClient.hpp"
#include "Platform/CameraExtension/Transport.hpp"
#include "Platform/CoreVideo/SampleBuffer.hpp"
#include "Platform/Foundation/Mutex.hpp"

#include <memory>
#include <string>
#include <vector>

namespace vcam {

namespace detail {
class ProviderCore;
}

enum class StreamDirection { source };
enum class StreamClockType { hostTime };

// One stream of a device. Its source is held weakly: the code behind the stream owns it.
// Safe to use from any thread.
class Stream {
public:
    Stream(std::string localizedName, std::string streamID, StreamDirection direction, StreamClockType clockType,
           std::weak_ptr<StreamSource> source);

    const std::string& localizedName() const { return localizedName_; }
    const std::string& streamID() const { return streamID_; }
    StreamDirection direction() const { return direction_; }
    StreamClockType clockType() const { return clockType_; }
    // Null once the source is gone.
    std::shared_ptr<StreamSource> source() const { return source_.lock(); }

    // The clients that stream now, in the order they started.
    std::vector<StreamingClient> streamingClients() const;

    // Tells every client of the provider that these properties of the stream changed.
    void notifyPropertiesChanged(const StreamProperties& properties);

    // Hands a frame to every streaming client. The newest frame wins: a client still busy with an
    // older one skips it. Never blocks; does nothing while the stream is on no provider.
    void send(const video::SampleBufferRef& sample);

private:
    friend class detail::ProviderCore;
    friend class Device;

    void attach(std::weak_ptr<detail::ProviderCore> core);
    bool isStreaming(const std::string& clientID) const;
    void addStreamingClient(const StreamingClient& client, const Transport* transport);
    // False when the client was not streaming.
    bool removeStreamingClient(const std::string& clientID);

    const std::string localizedName_;
    const std::string streamID_;
    const StreamDirection direction_;
    const StreamClockType clockType_;
    const std::weak_ptr<StreamSource> source_;

    mutable foundation::Mutex mutex_;
    std::weak_ptr<detail::ProviderCore> core_ GLIMSORA_GUARDED_BY(mutex_);
    // Each with the transport that serves it.
    struct Streaming {
        StreamingClient client;
        const Transport* transport = nullptr;
    };
    std::vector<Streaming> streaming_ GLIMSORA_GUARDED_BY(mutex_);
};

} // namespace vcam
