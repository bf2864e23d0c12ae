#include "GlimsoraCameraExtension/Provider/PallavornCameraStreamSource.hpp"

#include "GlimsoraCameraExtension/Provider/PallavornCameraDeviceSource.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"

#include <cstdlib>

namespace pallavorn {

namespace {

std::shared_ptr<PallavornCameraDeviceSource> deviceSourceOf(const vcam::Device& device) {
    return std::dynamic_pointer_cast<PallavornCameraDeviceSource>(device.source());
}

} // namespace

PallavornCameraStreamSource::PallavornCameraStreamSource(std::shared_ptr<vcam::Device> device,
                                                         PallavornStreamFormatCatalog catalog, int currentFormatIndex,
                                                         video::MediaTime currentFrameDuration)
    : device_(std::move(device)),
      catalog_(std::move(catalog)),
      currentFormatIndex_(currentFormatIndex),
      currentFrameDuration_(currentFrameDuration) {}

PallavornOutputSelection PallavornCameraStreamSource::outputSelection() const {
    int index = 0;
    video::MediaTime duration;
    {
        std::lock_guard lock(lock_);
        index = currentFormatIndex_;
        duration = currentFrameDuration_;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= catalog_.entries.size()) {
        // Indices are checked when they are set; this cannot happen.
        std::abort();
    }
    const PallavornStreamFormatEntry& entry = catalog_.entries[static_cast<std::size_t>(index)];
    const double fps = duration.isValid() && duration.seconds() > 0 ? std::max(1 / duration.seconds(), 1.0) : entry.maxFPS;
    return {entry.width, entry.height, duration, fps, entry.formatDescription};
}

std::vector<vcam::StreamFormat> PallavornCameraStreamSource::formats() { return catalog_.formats(); }

vcam::PropertySet PallavornCameraStreamSource::availableProperties() {
    return {vcam::Property::streamActiveFormatIndex, vcam::Property::streamFrameDuration,
            vcam::Property::streamMaxFrameDuration};
}

int PallavornCameraStreamSource::currentFormatIndex() const {
    std::lock_guard lock(lock_);
    return currentFormatIndex_;
}

vcam::StreamProperties PallavornCameraStreamSource::streamProperties(const vcam::PropertySet& properties) {
    const PallavornOutputSelection selection = outputSelection();
    const int index = currentFormatIndex();
    vcam::StreamProperties result;
    if (properties.contains(vcam::Property::streamActiveFormatIndex)) {
        result.activeFormatIndex = index;
    }
    if (properties.contains(vcam::Property::streamFrameDuration)) {
        result.frameDuration = selection.frameDuration;
    }
    if (properties.contains(vcam::Property::streamMaxFrameDuration)) {
        result.maxFrameDuration = catalog_.entries[static_cast<std::size_t>(index)].maxFrameDuration;
    }
    return result;
}

void PallavornCameraStreamSource::setStreamProperties(const vcam::StreamProperties& properties) {
    bool changed = false;
    {
        std::unique_lock lock(lock_);
        if (const auto index = properties.activeFormatIndex) {
            if (*index < 0 || static_cast<std::size_t>(*index) >= catalog_.entries.size()) {
                lock.unlock();
                throw RetouchError::modelNotConfigured("Invalid Glimsora active format index " + std::to_string(*index) +
                                                       ".");
            }
            if (*index != currentFormatIndex_) {
                currentFormatIndex_ = *index;
                currentFrameDuration_ = catalog_.entries[static_cast<std::size_t>(*index)].defaultFrameDuration;
                changed = true;
            }
        }
        if (const auto requested = properties.frameDuration) {
            const auto clamped =
                catalog_.entries[static_cast<std::size_t>(currentFormatIndex_)].clampedFrameDuration(*requested);
            if (clamped != currentFrameDuration_) {
                currentFrameDuration_ = clamped;
                changed = true;
            }
        }
    }
    if (changed) {
        notifyOutputChanged();
    }
}

void PallavornCameraStreamSource::notifyOutputChanged() {
    const vcam::StreamProperties properties{currentFormatIndex(), outputSelection().frameDuration, std::nullopt};
    if (stream_) {
        stream_->notifyPropertiesChanged(properties);
    }
    if (const auto deviceSource = deviceSourceOf(*device_)) {
        deviceSource->streamOutputDidChange(*this);
    }
}

bool PallavornCameraStreamSource::authorizedToStartStream(const vcam::StreamingClient&) { return true; }

void PallavornCameraStreamSource::startStream() {
    const auto deviceSource = deviceSourceOf(*device_);
    if (!deviceSource) {
        throw RetouchError::modelNotConfigured("Glimsora device source was not available.");
    }
    deviceSource->startStreaming(*this);
}

void PallavornCameraStreamSource::stopStream() {
    if (const auto deviceSource = deviceSourceOf(*device_)) {
        deviceSource->stopStreaming(*this);
    }
}

} // namespace pallavorn
