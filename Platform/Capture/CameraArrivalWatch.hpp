#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace capture {

// Tells, as it happens, that a camera may have been plugged in: a video node appeared or changed
// in /dev (udev sets its permissions a moment after it appears), or the photo of a synthetic
// camera came back. Whether a camera really came, and which, is for discovery to say.
class CameraArrivalWatch {
public:
    // Watches `deviceFolder` (/dev except in tests) and the folders of the synthetic photo
    // cameras that GLIMSORA_SYNTHETIC_CAMERAS names. `onArrival` runs on the watch's own thread
    // and should only queue work. Throws std::system_error when the device folder cannot be
    // watched.
    explicit CameraArrivalWatch(std::function<void()> onArrival,
                                const std::filesystem::path& deviceFolder = "/dev");
    // Returns once the watch's thread has ended; never call it from `onArrival`.
    ~CameraArrivalWatch();
    CameraArrivalWatch(const CameraArrivalWatch&) = delete;
    CameraArrivalWatch& operator=(const CameraArrivalWatch&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace capture
