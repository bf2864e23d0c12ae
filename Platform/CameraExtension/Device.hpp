#pragma once

#include "Platform/CameraExtension/Sources.hpp"
#include "Platform/CameraExtension/Stream.hpp"
#include "Platform/Foundation/Mutex.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vcam {

// A camera the provider publishes, with its streams. Its source is held weakly: the code behind
// the device owns it. Safe to use from any thread.
class Device {
public:
    Device(std::string localizedName, std::string deviceID, std::optional<std::string> legacyDeviceID,
           std::weak_ptr<DeviceSource> source);

    const std::string& localizedName() const { return localizedName_; }
    const std::string& deviceID() const { return deviceID_; }
    const std::optional<std::string>& legacyDeviceID() const { return legacyDeviceID_; }
    std::shared_ptr<DeviceSource> source() const { return source_.lock(); }

    // Throws ProviderError when the device already has a stream with that identifier.
    void addStream(const std::shared_ptr<Stream>& stream);
    // Throws ProviderError when the stream is not on this device. Clients that stream it get
    // nothing more from it.
    void removeStream(const std::shared_ptr<Stream>& stream);
    std::vector<std::shared_ptr<Stream>> streams() const;

private:
    friend class detail::ProviderCore;

    void attach(std::weak_ptr<detail::ProviderCore> core);

    const std::string localizedName_;
    const std::string deviceID_;
    const std::optional<std::string> legacyDeviceID_;
    const std::weak_ptr<DeviceSource> source_;

    mutable foundation::Mutex mutex_;
    std::weak_ptr<detail::ProviderCore> core_ GLIMSORA_GUARDED_BY(mutex_);
    std::vector<std::shared_ptr<Stream>> streams_ GLIMSORA_GUARDED_BY(mutex_);
};

} // namespace vcam
