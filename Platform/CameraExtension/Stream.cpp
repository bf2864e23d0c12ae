/*
 * Keeps a stream's streaming clients, each paired with the transport that serves it, and hands
 * frames and property notices to the provider core it is attached to. The core is held weakly and
 * every field is guarded by `mutex_`. `send` and `notifyPropertiesChanged` lock the core and copy
 * what they need while holding the mutex, then call the core after releasing it. The private
 * attach and client-list methods are used by ProviderCore and Device as clients start and stop.
 */
#include "Platform/CameraExtension/Stream.hpp"

#include "Platform/CameraExtension/ProviderCore.hpp"

#include <algorithm>

namespace vcam {

Stream::Stream(std::string localizedName, std::string streamID, StreamDirection direction, StreamClockType clockType,
               std::weak_ptr<StreamSource> source)
    : localizedName_(std::move(localizedName)),
      streamID_(std::move(streamID)),
      direction_(direction),
      clockType_(clockType),
      source_(std::move(source)) {}

std::vector<StreamingClient> Stream::streamingClients() const {
    foundation::LockGuard lock(mutex_);
    std::vector<StreamingClient> clients;
    clients.reserve(streaming_.size());
    for (const auto& entry : streaming_) {
        clients.push_back(entry.client);
    }
    return clients;
}

void Stream::notifyPropertiesChanged(const StreamProperties& properties) {
    std::shared_ptr<detail::ProviderCore> core;
    {
        foundation::LockGuard lock(mutex_);
        // If the stream is on no provider, the lock yields null and the notice is dropped.
        core = core_.lock();
    }
    if (core) {
        core->announceProperties(streamID_, properties);
    }
}

void Stream::send(const video::SampleBufferRef& sample) {
    std::shared_ptr<detail::ProviderCore> core;
    // Takes pairs of client ID and transport pointer. The transports are only pointed to, never
    // owned here.
    std::vector<std::pair<std::string, const Transport*>> clients;
    {
        foundation::LockGuard lock(mutex_);
        core = core_.lock();
        // A stream with no provider or no streaming client sends nothing, so `core->send` never
        // receives an empty client list.
        if (!core || streaming_.empty()) {
            return;
        }
        clients.reserve(streaming_.size());
        for (const auto& entry : streaming_) {
            clients.emplace_back(entry.client.clientID, entry.transport);
        }
    }
    // Runs outside the mutex, so the core's work never holds up calls on this stream.
    core->send(streamID_, clients, sample);
}

void Stream::attach(std::weak_ptr<detail::ProviderCore> core) {
    foundation::LockGuard lock(mutex_);
    core_ = std::move(core);
}

bool Stream::isStreaming(const std::string& clientID) const {
    foundation::LockGuard lock(mutex_);
    return std::any_of(streaming_.begin(), streaming_.end(),
                       [&](const Streaming& entry) { return entry.client.clientID == clientID; });
}

void Stream::addStreamingClient(const StreamingClient& client, const Transport* transport) {
    foundation::LockGuard lock(mutex_);
    // Appends in start order, which is the order `streamingClients` reports; nothing here checks
    // for duplicates.
    streaming_.push_back({client, transport});
}

bool Stream::removeStreamingClient(const std::string& clientID) {
    foundation::LockGuard lock(mutex_);
    // Only the first entry with this ID is removed.
    const auto found = std::find_if(streaming_.begin(), streaming_.end(),
                                    [&](const Streaming& entry) { return entry.client.clientID == clientID; });
    if (found == streaming_.end()) {
        return false;
    }
    streaming_.erase(found);
    return true;
}

} // namespace vcam
