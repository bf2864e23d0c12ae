#pragma once

#include "GlimsoraCameraExtension/Provider/PallavornCameraDeviceSource.hpp"
#include "Platform/CameraExtension/Provider.hpp"
#include "Platform/Foundation/SerialQueue.hpp"

#include <chrono>
#include <memory>
#include <vector>

namespace pallavorn {

// The daemon's provider: owns the virtual camera and keeps trying to publish it until it is.
class PallavornCameraProviderSource final : public vcam::ProviderSource,
                                            public std::enable_shared_from_this<PallavornCameraProviderSource> {
public:
    // Makes the device source, then the provider over `transports` (client calls on
    // `clientQueue`, or on a queue of the provider's own when none), then adds the device once,
    // synchronously; later attempts run on the retry queue.
    static std::shared_ptr<PallavornCameraProviderSource> make(std::shared_ptr<foundation::SerialQueue> clientQueue,
                                                               std::vector<std::unique_ptr<vcam::Transport>> transports);

    vcam::Provider& provider() { return *provider_; }
    const std::shared_ptr<PallavornCameraDeviceSource>& deviceSource() const { return deviceSource_; }

    // Adds the device, or schedules attempt `attempt + 1` after a growing delay.
    void addDevice(int attempt);
    // The wait after failed attempt `attempt`: 1, 2, 4, ... 32 s, then 60 s.
    static std::chrono::seconds retryDelay(int attempt);

    void connect(const vcam::StreamingClient& client) override;
    void disconnect(const vcam::StreamingClient& client) override;
    vcam::PropertySet availableProperties() override;
    vcam::ProviderProperties providerProperties(const vcam::PropertySet& properties) override;
    void setProviderProperties(const vcam::ProviderProperties& properties) override;

private:
    struct Private {};

public:
    explicit PallavornCameraProviderSource(Private);

private:
    std::unique_ptr<vcam::Provider> provider_;
    std::shared_ptr<PallavornCameraDeviceSource> deviceSource_;
    std::unique_ptr<foundation::SerialQueue> deviceRetryQueue_;
};

} // namespace pallavorn
