#pragma once

#include "Platform/CameraExtension/Device.hpp"
#include "Platform/CameraExtension/Sources.hpp"
#include "Platform/CameraExtension/Transport.hpp"
#include "Platform/Foundation/SerialQueue.hpp"

#include <memory>
#include <vector>

namespace vcam {

namespace detail {
class ProviderCore;
}

// Publishes devices to other programs through its transports. Every source callback runs on the
// one client queue. Its source is held weakly: the code behind the provider owns it.
class Provider {
public:
    // Without a client queue the provider makes its own.
    Provider(std::weak_ptr<ProviderSource> source, std::shared_ptr<foundation::SerialQueue> clientQueue,
             std::vector<std::unique_ptr<Transport>> transports);
    // Stops the service first.
    ~Provider();
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    // Publishes the device: every transport not yet serving is started, and the device is added
    // once at least one of them serves; each way out serves on its own, and one that cannot start
    // is tried again by the provider with growing delays. Throws ProviderError when no transport
    // serves (their reasons in the text) or when a device with that identifier was already added.
    void addDevice(const std::shared_ptr<Device>& device);
    // Throws ProviderError when the device was not added.
    void removeDevice(const std::shared_ptr<Device>& device);
    std::vector<std::shared_ptr<Device>> devices() const;

    // Starts the transports that do not serve yet (a failure is logged and tried again as above).
    // Stopping disconnects every client, which stops each stream it streams, and ends the retries.
    static void startService(Provider& provider);
    static void stopService(Provider& provider);

private:
    std::shared_ptr<detail::ProviderCore> core_;
};

} // namespace vcam
