/*
 * Publishes one virtual device with a single stream and manages that stream's runs. make builds
 * the device, tries a first stream for the camera the settings choose, gives the activity store a
 * way to list streaming clients, and starts a poll on the catalog queue. Stream sources call
 * startStreaming and stopStreaming, which count runs under lock_: the first start makes and starts
 * a frame source, and the last stop stops and drops it. A camera change seen while anyone streams
 * only sets catalogDirty_, and the stream is replaced after the last stop.
 */
#include "GlimsoraCameraExtension/Provider/PallavornCameraDeviceSource.hpp"

#include "GlimsoraCameraExtension/FrameSource/PallavornCameraFrameSource.hpp"
#include "GlimsoraCameraExtension/Provider/PallavornCameraConstants.hpp"
#include "GlimsoraCameraExtension/Provider/LoggedClientName.hpp"
#include "GlimsoraCameraExtension/Provider/PallavornCameraDiscovery.hpp"
#include "GlimsoraCameraExtension/Provider/PallavornCameraStreamSource.hpp"
#include "GlimsoraCameraExtension/Services/PallavornActivityStore.hpp"
#include "GlimsoraCameraExtension/Services/PallavornControlConfigurationStore.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"

#include <chrono>
#include <exception>

namespace pallavorn {

namespace {

// Each poll reschedules itself only after its refresh, so polls are this far apart plus however
// long a refresh takes.
constexpr auto idleCatalogPollInterval = std::chrono::milliseconds(500);
// A program that starts and stops in a loop changes the snapshot with every frame.
constexpr auto snapshotLogInterval = std::chrono::seconds(1);

// Reads the settings on every call, so a changed camera choice reaches the next poll or
// replacement without any notification.
capture::CaptureDeviceRef chosenCamera() {
    return PallavornCameraDiscovery::preferredCamera(PallavornControlConfigurationStore::shared().current().capture.cameraID);
}

} // namespace

// The default factory wraps the stream source in a new frame source, and setFrameSourceFactory can
// swap it. Snapshot lines go to the activity log at notice level, coalesced to at most one a
// second.
PallavornCameraDeviceSource::PallavornCameraDeviceSource(Private)
    : makeFrameSource_([](std::shared_ptr<PallavornCameraStreamSource> streamSource) {
          return std::make_shared<PallavornCameraFrameSource>(std::move(streamSource));
      }),
      snapshotLog_(activityLog(), foundation::LogLevel::notice, snapshotLogInterval) {}

// polling_ is set through sync, on the catalog queue itself, so the flag is touched only there,
// and the poll running at that moment finishes before the destructor goes on.
PallavornCameraDeviceSource::~PallavornCameraDeviceSource() {
    // Waits for a poll in progress, so that none outlives its owner's release: polls read the
    // process-wide settings and log, which go when the process ends.
    catalogQueue_.sync([this] { polling_ = false; });
}

// device_ is set after construction because the device holds a weak reference back, which
// weak_from_this can give only once a shared_ptr owns the source. A failed first stream is only
// logged: with streamSource_ still empty, the poll's camera comparison fails and the poll tries
// again.
std::shared_ptr<PallavornCameraDeviceSource> PallavornCameraDeviceSource::make() {
    auto source = std::make_shared<PallavornCameraDeviceSource>(Private{});
    source->device_ = std::make_shared<vcam::Device>("Glimsora", PallavornCameraConstants::deviceID(), std::nullopt,
                                                     source->weak_from_this());
    try {
        source->replaceStreamForCurrentCamera();
    } catch (const std::exception& error) {
        defaultLog().error(std::string("Failed to add Glimsora stream (will retry): ") + error.what());
    }
    // The closure holds the device source weakly, so the activity store does not keep it alive,
    // and it gets an empty list once the source is gone.
    PallavornActivityStore::shared().setStreamingClientsProvider(
        [weak = source->weak_from_this()]() -> std::vector<PallavornStreamingClient> {
            const auto self = weak.lock();
            return self ? self->currentStreamingClients() : std::vector<PallavornStreamingClient>{};
        });
    source->scheduleIdleCatalogPoll();
    return source;
}

// Copies the shared pointer under the lock, so the caller keeps that source even if a replacement
// runs right after.
std::shared_ptr<PallavornCameraStreamSource> PallavornCameraDeviceSource::streamSource() const {
    foundation::LockGuard lock(lock_);
    return streamSource_;
}

vcam::PropertySet PallavornCameraDeviceSource::availableProperties() {
    return {vcam::Property::deviceTransportType, vcam::Property::deviceModel};
}

// Only the properties asked for are filled in; the others stay unset in the result.
vcam::DeviceProperties PallavornCameraDeviceSource::deviceProperties(const vcam::PropertySet& properties) {
    vcam::DeviceProperties result;
    if (properties.contains(vcam::Property::deviceTransportType)) {
        result.transportType = vcam::kTransportTypeVirtual;
    }
    if (properties.contains(vcam::Property::deviceModel)) {
        result.model = "Glimsora";
    }
    return result;
}

// Both device properties are fixed, so writes are ignored.
void PallavornCameraDeviceSource::setDeviceProperties(const vcam::DeviceProperties&) {}

// The camera is chosen before lock_ is taken, so reading the settings and listing devices never
// run under it. While a run is counted, the swap is deferred through catalogDirty_, and
// stopStreaming performs it after the last stop.
void PallavornCameraDeviceSource::replaceStreamForCurrentCamera() {
    const auto camera = chosenCamera();
    foundation::LockGuard lock(lock_);
    if (streamingCounter_ != 0) {
        catalogDirty_ = true;
        return;
    }
    replaceStreamLocked(camera);
}

// Requires lock_. Builds the new source at format 0 with that entry's default frame duration, then
// removes the old stream and adds the new one. If the add throws, the old stream is added back,
// its own failure swallowed, and the add error is rethrown, leaving streamSource_ and
// catalogDirty_ unchanged. Only after a successful add does the new source take over streamSource_
// and the dirty flag clear.
void PallavornCameraDeviceSource::replaceStreamLocked(const capture::CaptureDeviceRef& camera) {
    PallavornStreamFormatCatalog catalog = PallavornStreamFormatCatalog::make(camera);
    // Throws before the device is touched, so the current stream stays published.
    if (catalog.entries.empty()) {
        throw RetouchError::modelNotConfigured("Glimsora stream format catalog was empty.");
    }
    const video::MediaTime firstDuration = catalog.entries.front().defaultFrameDuration;
    auto source = std::make_shared<PallavornCameraStreamSource>(device_, std::move(catalog), 0, firstDuration);
    source->setStream(std::make_shared<vcam::Stream>("Glimsora.Video", PallavornCameraConstants::streamID(),
                                                     vcam::StreamDirection::source, vcam::StreamClockType::hostTime,
                                                     source));
    if (streamSource_) {
        device_->removeStream(streamSource_->stream());
    }
    try {
        device_->addStream(source->stream());
    } catch (...) {
        if (streamSource_) {
            try {
                device_->addStream(streamSource_->stream());
            } catch (const std::exception&) {
                // The add error below is the one worth reporting.
            }
        }
        throw;
    }
    streamSource_ = std::move(source);
    catalogDirty_ = false;
}

void PallavornCameraDeviceSource::scheduleIdleCatalogPoll() {
    // Never holds the device source: a poll holding the last reference would run on after its
    // owner let go, and end the device source on the poll's own queue.
    catalogQueue_.asyncAfter(idleCatalogPollInterval, [this] {
        if (polling_) {
            refreshCatalogIfNeeded();
            scheduleIdleCatalogPoll();
        }
    });
}

// Runs on the catalog queue. Does nothing when the current stream was built for the camera the
// settings now choose. The optional identifiers are compared, so "no camera" against a catalog
// made without a camera also counts as unchanged. Otherwise it defers while streaming, or replaces
// the stream and logs any failure, which the next poll retries because the stream's camera still
// differs.
void PallavornCameraDeviceSource::refreshCatalogIfNeeded() {
    const auto camera = chosenCamera();
    const std::optional<std::string> cameraID = camera ? std::optional(camera->uniqueID()) : std::nullopt;
    foundation::LockGuard lock(lock_);
    if (streamSource_ && streamSource_->catalog().cameraID == cameraID) {
        return;
    }
    if (streamingCounter_ != 0) {
        catalogDirty_ = true;
        return;
    }
    try {
        replaceStreamLocked(camera);
    } catch (const std::exception& error) {
        defaultLog().error(std::string("Failed to update Glimsora stream formats: ") + error.what());
    }
}

// Only the current stream source may start a run; a start from a replaced source throws. The count
// rises only after the frame source has started, so a throw from the factory or from start leaves
// streamingCounter_ unchanged. Example: two clients start; the first makes the frame source and
// counts 1, and the second only counts 2 and reports 2 to the activity store.
void PallavornCameraDeviceSource::startStreaming(PallavornCameraStreamSource& source) {
    foundation::LockGuard lock(lock_);
    if (streamSource_.get() != &source) {
        throw RetouchError::modelNotConfigured("Ignoring start from a stale Glimsora stream.");
    }
    if (streamingCounter_ == 0) {
        // A frame source that cannot be made refuses this start and leaves the count as it was,
        // so that the next start tries again.
        frameSource_.reset();
        frameSource_ = makeFrameSource_(streamSource_);
        frameSource_->start();
    }
    ++streamingCounter_;
    PallavornActivityStore::shared().markActive(streamingCounter_);
}

void PallavornCameraDeviceSource::setFrameSourceFactory(FrameSourceFactory factory) {
    foundation::LockGuard lock(lock_);
    makeFrameSource_ = std::move(factory);
}

// Stale sources and stops without a matching start are ignored, so the count never goes below
// zero. Example: with 2 runs counted, a stop counts 1 and only reports the remaining run. The next
// stop takes the frame source, stops it outside the lock, marks the store inactive and, if a
// camera change was deferred, replaces the stream now.
void PallavornCameraDeviceSource::stopStreaming(PallavornCameraStreamSource& source) {
    foundation::UniqueLock lock(lock_);
    if (streamSource_.get() != &source || streamingCounter_ == 0) {
        return;
    }
    --streamingCounter_;
    if (streamingCounter_ > 0) {
        const int remaining = streamingCounter_;
        lock.unlock();
        PallavornActivityStore::shared().markActive(remaining);
        return;
    }
    // Moving the frame source out empties frameSource_ under the lock, so a start that comes after
    // this point makes a fresh one.
    const auto frameSource = std::move(frameSource_);
    const bool dirty = catalogDirty_;
    lock.unlock();
    // Waits for the run's work; outside the lock, which nothing of that work may wait for.
    frameSource->stop();
    PallavornActivityStore::shared().markInactive();
    if (dirty) {
        try {
            replaceStreamForCurrentCamera();
        } catch (const std::exception& error) {
            defaultLog().error(std::string("Failed to refresh Glimsora stream formats: ") + error.what());
        }
    }
}

// Copies the frame source under the lock and asks it to reconfigure only after releasing the lock.
// A stale source, or no run in progress, does nothing.
void PallavornCameraDeviceSource::streamOutputDidChange(PallavornCameraStreamSource& source) {
    std::shared_ptr<PallavornCameraFrameSource> frameSource;
    {
        foundation::LockGuard lock(lock_);
        if (streamSource_.get() == &source) {
            frameSource = frameSource_;
        }
    }
    if (frameSource) {
        frameSource->requestReconfigure();
    }
}

// snapshotLock_ comes first, and lock_ is held only to copy the stream, so listing clients and
// logging run outside lock_. The snapshot is handed to the coalescing log on every call; its text
// changes only when the clients change.
std::vector<PallavornStreamingClient> PallavornCameraDeviceSource::currentStreamingClients() {
    foundation::LockGuard snapshotLock(snapshotLock_);
    std::shared_ptr<vcam::Stream> stream;
    {
        foundation::LockGuard lock(lock_);
        if (streamSource_) {
            stream = streamSource_->stream();
        }
    }
    std::vector<PallavornStreamingClient> clients;
    std::string snapshot = "streamingClients snapshot: no active stream";
    if (stream) {
        std::string items;
        for (const vcam::StreamingClient& client : stream->streamingClients()) {
            clients.push_back({client.signingID, static_cast<std::int32_t>(client.pid)});
            items += (items.empty() ? "" : ", ") + std::string("pid=") + std::to_string(client.pid) +
                     " signingID=" + loggedClientName(client.signingID);
        }
        snapshot = "streamingClients snapshot: count=" + std::to_string(clients.size()) + " [" + items + "]";
    }
    snapshotLog_.update(std::move(snapshot));
    return clients;
}

} // namespace pallavorn
