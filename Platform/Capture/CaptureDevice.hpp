#pragma once

#include "Platform/Capture/CaptureTypes.hpp"
#include "Platform/Capture/DeviceConnection.hpp"
#include "Platform/Foundation/Mutex.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace capture {

// One camera: what it is, what it offers, and the format and frame rate it will capture with.
// Discovery makes a new object each time it lists the cameras; a session uses the one its
// input was made from. Safe to use from any thread.
class CaptureDevice {
public:
    struct Description {
        // Stays the same when the camera is plugged in again, so it can be stored as a choice.
        std::string uniqueID;
        std::string localizedName;
        DevicePosition position = DevicePosition::unspecified;
        DeviceType deviceType = DeviceType::external;
        std::vector<DeviceFormat> formats;
    };

    CaptureDevice(Description description, std::shared_ptr<const DeviceBackend> backend);

    const std::string& uniqueID() const { return description_.uniqueID; }
    const std::string& localizedName() const { return description_.localizedName; }
    DevicePosition position() const { return description_.position; }
    DeviceType deviceType() const { return description_.deviceType; }
    const std::vector<DeviceFormat>& formats() const { return description_.formats; }

    // Changing the active format or frame durations needs the configuration lock. Taking it
    // fails with CaptureError when the camera has gone.
    void lockForConfiguration();
    void unlockForConfiguration();

    // The format capture will use: the first format until one is chosen; none without formats.
    std::optional<DeviceFormat> activeFormat() const;
    // Whether a client chose the active format (a session preset decides otherwise).
    bool activeFormatWasChosen() const;
    // Takes one of `formats()` and resets both frame durations to its fastest rate. Throws
    // std::logic_error without the lock or for a format the device does not have.
    void setActiveFormat(const DeviceFormat& format);

    // The shortest and longest time between frames; capture runs at the shortest. An invalid
    // time restores the active format's fastest rate. Setting needs the lock.
    video::MediaTime activeVideoMinFrameDuration() const;
    video::MediaTime activeVideoMaxFrameDuration() const;
    void setActiveVideoMinFrameDuration(video::MediaTime duration);
    void setActiveVideoMaxFrameDuration(video::MediaTime duration);

    const DeviceBackend& backend() const { return *backend_; }

private:
    void requireLock(const char* operation) const GLIMSORA_REQUIRES(mutex_);
    video::MediaTime activeFormatFastestDuration() const GLIMSORA_REQUIRES(mutex_);

    Description description_;
    std::shared_ptr<const DeviceBackend> backend_;

    mutable foundation::Mutex mutex_;
    int lockCount_ GLIMSORA_GUARDED_BY(mutex_) = 0;
    std::optional<std::size_t> chosenFormatIndex_ GLIMSORA_GUARDED_BY(mutex_);
    video::MediaTime minFrameDuration_ GLIMSORA_GUARDED_BY(mutex_) = video::MediaTime::invalid();
    video::MediaTime maxFrameDuration_ GLIMSORA_GUARDED_BY(mutex_) = video::MediaTime::invalid();
};

using CaptureDeviceRef = std::shared_ptr<CaptureDevice>;

} // namespace capture
