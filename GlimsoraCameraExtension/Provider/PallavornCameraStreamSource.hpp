#pragma once

#include "GlimsoraCameraExtension/Provider/PallavornOutputSelection.hpp"
#include "GlimsoraCameraExtension/Provider/PallavornStreamFormatCatalog.hpp"
#include "Platform/CameraExtension/Device.hpp"
#include "Platform/CameraExtension/Stream.hpp"

#include <memory>
#include <mutex>

namespace pallavorn {

// The source of the virtual camera's one video stream: offers the catalog's formats, keeps the
// format and frame duration the consumer chose, and turns starts and stops into calls on the
// device source. Made only by the device source, which sets `stream` right after.
class PallavornCameraStreamSource final : public vcam::StreamSource,
                                          public std::enable_shared_from_this<PallavornCameraStreamSource> {
public:
    PallavornCameraStreamSource(std::shared_ptr<vcam::Device> device, PallavornStreamFormatCatalog catalog,
                                int currentFormatIndex, video::MediaTime currentFrameDuration);

    // The stream this source serves; frames go out through its send().
    const std::shared_ptr<vcam::Stream>& stream() const { return stream_; }
    void setStream(std::shared_ptr<vcam::Stream> stream) { stream_ = std::move(stream); }
    const std::shared_ptr<vcam::Device>& device() const { return device_; }
    const PallavornStreamFormatCatalog& catalog() const { return catalog_; }

    // The size, frame duration and rate every published frame must have. Any thread.
    PallavornOutputSelection outputSelection() const;

    std::vector<vcam::StreamFormat> formats() override;
    vcam::PropertySet availableProperties() override;
    vcam::StreamProperties streamProperties(const vcam::PropertySet& properties) override;
    // Throws RetouchError for a format index outside the catalog; durations are clamped.
    void setStreamProperties(const vcam::StreamProperties& properties) override;
    bool authorizedToStartStream(const vcam::StreamingClient& client) override;
    void startStream() override;
    void stopStream() override;

private:
    int currentFormatIndex() const;
    void notifyOutputChanged();

    std::shared_ptr<vcam::Stream> stream_;
    const std::shared_ptr<vcam::Device> device_;
    const PallavornStreamFormatCatalog catalog_;
    mutable std::mutex lock_;
    int currentFormatIndex_;
    video::MediaTime currentFrameDuration_;
};

} // namespace pallavorn
