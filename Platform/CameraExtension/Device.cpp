/*
 * Keeps a device's streams in a mutex-guarded list and gives each stream the provider core the
 * device is attached to. addStream and removeStream change the list and the stream's attachment
 * under the lock, then tell the core, if it is still alive, that the streams changed. attach,
 * reachable only by the friend ProviderCore, replaces the core and passes it to every listed
 * stream, so streams added before or after attachment reach the same core.
 */
#include "Platform/CameraExtension/Device.hpp"

#include "Platform/CameraExtension/ProviderCore.hpp"
#include "Platform/CameraExtension/ProviderError.hpp"

#include <algorithm>

namespace vcam {

Device::Device(std::string localizedName, std::string deviceID, std::optional<std::string> legacyDeviceID,
               std::weak_ptr<DeviceSource> source)
    : localizedName_(std::move(localizedName)),
      deviceID_(std::move(deviceID)),
      legacyDeviceID_(std::move(legacyDeviceID)),
      source_(std::move(source)) {}

void Device::addStream(const std::shared_ptr<Stream>& stream) {
    std::shared_ptr<detail::ProviderCore> core;
    {
        foundation::LockGuard lock(mutex_);
        // Duplicates are judged by stream identifier, so a different object with a taken
        // identifier is refused too.
        const bool known = std::any_of(streams_.begin(), streams_.end(),
                                       [&](const auto& added) { return added->streamID() == stream->streamID(); });
        if (known) {
            throw ProviderError("The device " + deviceID_ + " already has a stream " + stream->streamID() + ".");
        }
        streams_.push_back(stream);
        stream->attach(core_);
        // The core is taken under the lock but announced to after it is released, so the core is
        // not called while this device's mutex is held.
        core = core_.lock();
    }
    if (core) {
        core->announceStreamsChanged();
    }
}

void Device::removeStream(const std::shared_ptr<Stream>& stream) {
    std::shared_ptr<detail::ProviderCore> core;
    {
        foundation::LockGuard lock(mutex_);
        // Removal matches the exact object, unlike the identifier check in addStream.
        const auto found = std::find(streams_.begin(), streams_.end(), stream);
        if (found == streams_.end()) {
            throw ProviderError("The stream " + stream->streamID() + " is not on the device " + deviceID_ + ".");
        }
        streams_.erase(found);
        // An empty weak pointer detaches the stream from the core.
        stream->attach({});
        core = core_.lock();
    }
    if (core) {
        core->announceStreamsChanged();
    }
}

std::vector<std::shared_ptr<Stream>> Device::streams() const {
    foundation::LockGuard lock(mutex_);
    // Returns a copy, so callers can iterate without holding the lock.
    return streams_;
}

void Device::attach(std::weak_ptr<detail::ProviderCore> core) {
    foundation::LockGuard lock(mutex_);
    core_ = std::move(core);
    for (const auto& stream : streams_) {
        stream->attach(core_);
    }
}

} // namespace vcam
