/*
 * Creates the provider that publishes the virtual device, and retries adding the device until it
 * succeeds. make builds the device source, then the retry queue, then the provider, which holds
 * this source weakly. It makes attempt 0 on the calling thread, and each failure schedules the
 * next attempt on the retry queue.
 */
#include "GlimsoraCameraExtension/Provider/PallavornCameraProviderSource.hpp"

#include "GlimsoraCameraExtension/Provider/PallavornCameraConstants.hpp"
#include "Platform/Foundation/StringFormat.hpp"

#include <algorithm>
#include <exception>

namespace pallavorn {

PallavornCameraProviderSource::PallavornCameraProviderSource(Private) {}

std::shared_ptr<PallavornCameraProviderSource> PallavornCameraProviderSource::make(
    std::shared_ptr<foundation::SerialQueue> clientQueue, std::vector<std::unique_ptr<vcam::Transport>> transports) {
    auto source = std::make_shared<PallavornCameraProviderSource>(Private{});
    source->deviceSource_ = PallavornCameraDeviceSource::make();
    source->deviceRetryQueue_ = std::make_unique<foundation::SerialQueue>("Pallavorn.CameraExtension.DeviceRetry");
    source->provider_ =
        std::make_unique<vcam::Provider>(source->weak_from_this(), std::move(clientQueue), std::move(transports));
    source->addDevice(0);
    return source;
}

// The attempt is clamped to 0..6 before shifting, so the shift cannot overflow and a negative
// attempt waits 1 s. Example: attempt 3 waits 8 s; attempt 6 gives 64, which is capped to 60 s, as
// is every later attempt.
std::chrono::seconds PallavornCameraProviderSource::retryDelay(int attempt) {
    return std::chrono::seconds(std::min(1 << std::clamp(attempt, 0, 6), 60));
}

void PallavornCameraProviderSource::addDevice(int attempt) {
    try {
        provider_->addDevice(deviceSource_->device());
        if (attempt > 0) {
            defaultLog().info(foundation::formatString("Added Glimsora device after %d retries", attempt));
        }
    } catch (const std::exception& error) {
        const auto delay = retryDelay(attempt);
        defaultLog().error(foundation::formatString("Failed to add Glimsora device (retrying in %.0f s): %s",
                                                    static_cast<double>(delay.count()), error.what()));
        // The retry holds a weak reference, so a released provider source stops retrying.
        deviceRetryQueue_->asyncAfter(delay, [weak = weak_from_this(), attempt] {
            if (const auto self = weak.lock()) {
                self->addDevice(attempt + 1);
            }
        });
    }
}

// Client connections need no bookkeeping here; the device source counts stream starts and stops.
void PallavornCameraProviderSource::connect(const vcam::StreamingClient&) {}

void PallavornCameraProviderSource::disconnect(const vcam::StreamingClient&) {}

vcam::PropertySet PallavornCameraProviderSource::availableProperties() {
    return {vcam::Property::providerManufacturer};
}

vcam::ProviderProperties PallavornCameraProviderSource::providerProperties(const vcam::PropertySet& properties) {
    vcam::ProviderProperties result;
    if (properties.contains(vcam::Property::providerManufacturer)) {
        result.manufacturer = "Glimsora";
    }
    return result;
}

void PallavornCameraProviderSource::setProviderProperties(const vcam::ProviderProperties&) {}

} // namespace pallavorn
