#pragma once

#include "GlimsoraCameraExtension/Provider/PallavornOutputSelection.hpp"
#include "GlimsoraCameraExtension/Provider/PallavornStreamFormatCatalog.hpp"
#include "Platform/CameraExtension/Device.hpp"
#include "GlimsoraCameraExtension/Provider/PacedChange.hpp"
#include "Platform/CameraExtension/Stream.hpp"
#include "Platform/Foundation/CoalescedLogLine.hpp"
#include "Platform/Foundation/LogSpell.hpp"
#include "Platform/Foundation/Mutex.hpp"

#include <chrono>
#include <memory>
#include <optional>

namespace pallavorn {

// The source of the virtual camera's one video stream: offers the catalog's formats, keeps the
// format and frame duration the consumer chose, and turns starts and stops into calls on the
// device source. Made only by the device source, which sets `stream` right after.
//
// A chosen format takes effect (is announced, and frames follow it) at most once per
// `formatChangeInterval`, the newest choice winning: a client that flips the format in a loop
// would otherwise have the camera reopened for every flip, and every client would starve. A
// client that chooses faster is named in the log, once per spell of it.
class PallavornCameraStreamSource final : public vcam::StreamSource,
                                          public std::enable_shared_from_this<PallavornCameraStreamSource> {
public:
    PallavornCameraStreamSource(std::shared_ptr<vcam::Device> device, PallavornStreamFormatCatalog catalog,
                                int currentFormatIndex, video::MediaTime currentFrameDuration,
                                std::chrono::milliseconds formatChangeInterval = std::chrono::seconds(1));

    // The stream this source serves; frames go out through its send().
    const std::shared_ptr<vcam::Stream>& stream() const { return stream_; }
    void setStream(std::shared_ptr<vcam::Stream> stream) { stream_ = std::move(stream); }
    const std::shared_ptr<vcam::Device>& device() const { return device_; }
    const PallavornStreamFormatCatalog& catalog() const { return catalog_; }

    // The size, frame duration and rate every published frame must have: the choice in effect.
    // Any thread.
    PallavornOutputSelection outputSelection() const;

    std::vector<vcam::StreamFormat> formats() override;
    vcam::PropertySet availableProperties() override;
    // The newest choice, which may wait a moment to take effect.
    vcam::StreamProperties streamProperties(const vcam::PropertySet& properties) override;
    // Throws RetouchError for a format index outside the catalog; durations are clamped.
    void setStreamProperties(const vcam::StreamProperties& properties, const vcam::StreamingClient& client) override;
    bool authorizedToStartStream(const vcam::StreamingClient& client) override;
    void startStream() override;
    void stopStream() override;

private:
    // A format and frame duration, and who chose them (nobody for the first).
    struct Choice {
        int formatIndex = 0;
        video::MediaTime frameDuration;
        std::optional<vcam::StreamingClient> chooser;

        bool sameOutput(const Choice& other) const {
            return formatIndex == other.formatIndex && frameDuration == other.frameDuration;
        }
    };

    PallavornOutputSelection selection(const Choice& choice) const;
    // Puts the newest choice in effect, if it differs from the one in effect.
    void applyChoice();
    void notifyOutputChanged(const PallavornOutputSelection& output, int formatIndex);

    std::shared_ptr<vcam::Stream> stream_;
    const std::shared_ptr<vcam::Device> device_;
    const PallavornStreamFormatCatalog catalog_;
    mutable foundation::Mutex lock_;
    Choice chosen_ GLIMSORA_GUARDED_BY(lock_);
    Choice inEffect_ GLIMSORA_GUARDED_BY(lock_);
    PacedChange formatChanges_;
    foundation::LogSpell fastChoices_;
    foundation::CoalescedLogLine formatLog_;
};

} // namespace pallavorn
