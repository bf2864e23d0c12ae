#pragma once

#include "GlimsoraCameraExtension/Provider/PallavornStreamingClient.hpp"
#include "Platform/CameraExtension/Device.hpp"
#include "Platform/Capture/CaptureDevice.hpp"
#include "Platform/Foundation/CoalescedLogLine.hpp"
#include "Platform/Foundation/Mutex.hpp"
#include "Platform/Foundation/SerialQueue.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pallavorn {

class PallavornCameraFrameSource;
class PallavornCameraStreamSource;

// The virtual camera: one device "Glimsora" with one video stream. Counts the stream's starts
// and stops, makes the frame source at the first start and releases it at the last stop, tells
// the activity file who streams, and every 500 ms follows the camera the settings choose,
// replacing the stream (and so its formats) while nobody streams.
class PallavornCameraDeviceSource final : public vcam::DeviceSource,
                                          public std::enable_shared_from_this<PallavornCameraDeviceSource> {
public:
    // Makes the device, tries to make its first stream and starts the camera poll.
    static std::shared_ptr<PallavornCameraDeviceSource> make();

    const std::shared_ptr<vcam::Device>& device() const { return device_; }
    // The stream's current source; none before the first stream could be made.
    std::shared_ptr<PallavornCameraStreamSource> streamSource() const;

    vcam::PropertySet availableProperties() override;
    vcam::DeviceProperties deviceProperties(const vcam::PropertySet& properties) override;
    void setDeviceProperties(const vcam::DeviceProperties& properties) override;

    // Replaces the stream with one for the chosen camera, or marks it for later while streaming.
    // Throws when the stream cannot be made or swapped.
    void replaceStreamForCurrentCamera();

    // From the stream source.
    void startStreaming(PallavornCameraStreamSource& source);
    void stopStreaming(PallavornCameraStreamSource& source);
    void streamOutputDidChange(PallavornCameraStreamSource& source);

    // Who streams now. The snapshot is logged when it differs from the one logged before, but no
    // more than once a second and with long program names cut: it is asked for with every frame
    // and every start and stop, and the journal wants changes, not frames.
    std::vector<PallavornStreamingClient> currentStreamingClients();

    // Makes the frame source of a run; may throw, which refuses the start. Tests replace it.
    using FrameSourceFactory =
        std::function<std::shared_ptr<PallavornCameraFrameSource>(std::shared_ptr<PallavornCameraStreamSource>)>;
    void setFrameSourceFactory(FrameSourceFactory factory);

private:
    struct Private {};

public:
    explicit PallavornCameraDeviceSource(Private);
    ~PallavornCameraDeviceSource() override;

private:
    void replaceStreamLocked(const capture::CaptureDeviceRef& camera) GLIMSORA_REQUIRES(lock_);
    void scheduleIdleCatalogPoll();
    void refreshCatalogIfNeeded();

    std::shared_ptr<vcam::Device> device_;
    // Guards the five fields below; never held together with a stream source's lock.
    mutable foundation::Mutex lock_;
    std::shared_ptr<PallavornCameraStreamSource> streamSource_ GLIMSORA_GUARDED_BY(lock_);
    std::shared_ptr<PallavornCameraFrameSource> frameSource_ GLIMSORA_GUARDED_BY(lock_);
    int streamingCounter_ GLIMSORA_GUARDED_BY(lock_) = 0;
    bool catalogDirty_ GLIMSORA_GUARDED_BY(lock_) = false;
    FrameSourceFactory makeFrameSource_ GLIMSORA_GUARDED_BY(lock_);
    // Held while a snapshot is taken and logged, so that snapshots are logged in the order taken.
    foundation::Mutex snapshotLock_;
    foundation::CoalescedLogLine snapshotLog_ GLIMSORA_GUARDED_BY(snapshotLock_);
    // Touched only on the catalog queue; false once the device source is going.
    bool polling_ = true;
    // Last, so that it goes first and no poll outlives the fields.
    foundation::SerialQueue catalogQueue_{"Pallavorn.CameraExtension.FormatCatalog"};
};

} // namespace pallavorn
