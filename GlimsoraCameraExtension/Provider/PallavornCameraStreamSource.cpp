/*
 * Serves one stream's formats and frame durations, and forwards its starts and stops to the device
 * source behind the device. setStreamProperties records a client's choice in chosen_. applyChoice
 * then copies it to inEffect_, at most as often as formatChanges_ allows, and notifies the stream
 * and the device source. Property reads report chosen_, while outputSelection reports inEffect_.
 */
#include "GlimsoraCameraExtension/Provider/PallavornCameraStreamSource.hpp"

#include "GlimsoraCameraExtension/Provider/PallavornCameraDeviceSource.hpp"
#include "GlimsoraCameraExtension/Provider/LoggedClientName.hpp"
#include "GlimsoraCameraExtension/Provider/PallavornCameraConstants.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "Platform/Foundation/StringFormat.hpp"

#include <algorithm>
#include <cstdlib>

namespace pallavorn {

namespace {

// A spell of choices that came too fast ends after this long without one.
constexpr auto fastChoicesCalm = std::chrono::seconds(10);
// The format in effect is logged as it changes, at most this often.
constexpr auto formatLogInterval = std::chrono::seconds(10);

// Reaches the device source through the device; the result is null when the source is gone or of
// another type, and callers treat that as having no device source.
std::shared_ptr<PallavornCameraDeviceSource> deviceSourceOf(const vcam::Device& device) {
    return std::dynamic_pointer_cast<PallavornCameraDeviceSource>(device.source());
}

// Example: 3 choices over 12 s give "Stream format chosen 3 times within a second of the one
// before, over 12 s".
std::string fastChoicesLine(std::uint64_t choices, std::chrono::seconds length) {
    return "Stream format chosen " + std::to_string(choices) + (choices == 1 ? " time" : " times") +
           " within a second of the one before, over " + std::to_string(length.count()) + " s";
}

} // namespace

PallavornCameraStreamSource::PallavornCameraStreamSource(std::shared_ptr<vcam::Device> device,
                                                         PallavornStreamFormatCatalog catalog, int currentFormatIndex,
                                                         video::MediaTime currentFrameDuration,
                                                         std::chrono::milliseconds formatChangeInterval)
    : device_(std::move(device)),
      catalog_(std::move(catalog)),
      chosen_{currentFormatIndex, currentFrameDuration, std::nullopt},
      inEffect_(chosen_),
      formatChanges_(formatChangeInterval),
      fastChoices_(defaultLog(), fastChoicesCalm, fastChoicesLine),
      formatLog_(defaultLog(), foundation::LogLevel::notice, formatLogInterval) {}

// A valid positive duration gives its reciprocal, with a floor of 1 fps; an invalid or zero
// duration uses the entry's maxFPS. Example: 1/30 s gives 30 fps, and 2 s gives 1 fps rather than
// 0.5.
PallavornOutputSelection PallavornCameraStreamSource::selection(const Choice& choice) const {
    if (choice.formatIndex < 0 || static_cast<std::size_t>(choice.formatIndex) >= catalog_.entries.size()) {
        // Indices are checked when they are set; this cannot happen.
        std::abort();
    }
    const PallavornStreamFormatEntry& entry = catalog_.entries[static_cast<std::size_t>(choice.formatIndex)];
    const video::MediaTime duration = choice.frameDuration;
    const double fps = duration.isValid() && duration.seconds() > 0 ? std::max(1 / duration.seconds(), 1.0) : entry.maxFPS;
    return {entry.width, entry.height, duration, fps, entry.formatDescription};
}

PallavornOutputSelection PallavornCameraStreamSource::outputSelection() const {
    foundation::LockGuard lock(lock_);
    return selection(inEffect_);
}

std::vector<vcam::StreamFormat> PallavornCameraStreamSource::formats() { return catalog_.formats(); }

vcam::PropertySet PallavornCameraStreamSource::availableProperties() {
    return {vcam::Property::streamActiveFormatIndex, vcam::Property::streamFrameDuration,
            vcam::Property::streamMaxFrameDuration};
}

// Copies chosen_ under the lock and builds the answer outside it. These are the client's choices,
// which may not be in effect yet.
vcam::StreamProperties PallavornCameraStreamSource::streamProperties(const vcam::PropertySet& properties) {
    Choice chosen;
    {
        foundation::LockGuard lock(lock_);
        chosen = chosen_;
    }
    vcam::StreamProperties result;
    if (properties.contains(vcam::Property::streamActiveFormatIndex)) {
        result.activeFormatIndex = chosen.formatIndex;
    }
    if (properties.contains(vcam::Property::streamFrameDuration)) {
        result.frameDuration = chosen.frameDuration;
    }
    if (properties.contains(vcam::Property::streamMaxFrameDuration)) {
        result.maxFrameDuration = catalog_.entries[static_cast<std::size_t>(chosen.formatIndex)].maxFrameDuration;
    }
    return result;
}

// The index is checked before the lock is taken, so a bad index throws without changing anything.
// A new index resets the duration to that format's default; a requested duration, applied
// afterwards, is clamped to the format now chosen. A choice with the same output returns early, so
// repeated identical requests neither schedule a change nor count as fast choices.
void PallavornCameraStreamSource::setStreamProperties(const vcam::StreamProperties& properties,
                                                      const vcam::StreamingClient& client) {
    if (const auto index = properties.activeFormatIndex;
        index && (*index < 0 || static_cast<std::size_t>(*index) >= catalog_.entries.size())) {
        throw RetouchError::modelNotConfigured("Invalid Glimsora active format index " + std::to_string(*index) + ".");
    }
    {
        foundation::LockGuard lock(lock_);
        Choice next = chosen_;
        if (const auto index = properties.activeFormatIndex; index && *index != next.formatIndex) {
            next.formatIndex = *index;
            next.frameDuration = catalog_.entries[static_cast<std::size_t>(*index)].defaultFrameDuration;
        }
        if (const auto requested = properties.frameDuration) {
            next.frameDuration = catalog_.entries[static_cast<std::size_t>(next.formatIndex)].clampedFrameDuration(*requested);
        }
        if (next.sameOutput(chosen_)) {
            return;
        }
        next.chooser = client;
        chosen_ = next;
    }
    // formatChanges_ runs the weakly held apply now or later. When it reports a wait, the choice
    // is recorded as part of a spell of fast choices.
    const bool waits = formatChanges_.changed([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->applyChoice();
        }
    });
    if (waits) {
        fastChoices_.record(foundation::LogLevel::notice,
                            "Stream format chosen again within a second by " + describedClient(client) +
                                ": the newest choice takes effect once a second");
    }
}

// Returns early when the output in effect already matches the choice. The log line and the
// notifications run outside the lock.
void PallavornCameraStreamSource::applyChoice() {
    Choice effect;
    {
        foundation::LockGuard lock(lock_);
        if (chosen_.sameOutput(inEffect_)) {
            return;
        }
        inEffect_ = chosen_;
        effect = inEffect_;
    }
    const PallavornOutputSelection output = selection(effect);
    formatLog_.update(foundation::formatString("Stream format now %dx%d at %.2f fps, chosen by ", output.width,
                                               output.height, output.fps) +
                      (effect.chooser ? describedClient(*effect.chooser) : std::string("the daemon")));
    notifyOutputChanged(output, effect.formatIndex);
}

// Tells the stream's clients the new index and duration, then the device source, which asks a
// running frame source to reconfigure.
void PallavornCameraStreamSource::notifyOutputChanged(const PallavornOutputSelection& output, int formatIndex) {
    const vcam::StreamProperties properties{formatIndex, output.frameDuration, std::nullopt};
    if (stream_) {
        stream_->notifyPropertiesChanged(properties);
    }
    if (const auto deviceSource = deviceSourceOf(*device_)) {
        deviceSource->streamOutputDidChange(*this);
    }
}

bool PallavornCameraStreamSource::authorizedToStartStream(const vcam::StreamingClient&) { return true; }

// Fails the start when the device source is gone; otherwise the device source counts the run, or
// throws for a stale source.
void PallavornCameraStreamSource::startStream() {
    const auto deviceSource = deviceSourceOf(*device_);
    if (!deviceSource) {
        throw RetouchError::modelNotConfigured("Glimsora device source was not available.");
    }
    deviceSource->startStreaming(*this);
}

// A stop after the device source is gone does nothing.
void PallavornCameraStreamSource::stopStream() {
    if (const auto deviceSource = deviceSourceOf(*device_)) {
        deviceSource->stopStreaming(*this);
    }
}

} // namespace pallavorn
