#pragma once

#include "Platform/Capture/CaptureDevice.hpp"

#include <filesystem>
#include <string_view>
#include <vector>

namespace capture {

// Cameras that exist only when the environment asks for them, for tests and for trying the
// system on a machine without a webcam. GLIMSORA_SYNTHETIC_CAMERAS lists them, separated by
// ";", each as kind:WIDTHxHEIGHT@FPS, a photo camera followed by ":" and the path of a JPEG:
//   pattern:1280x720@30;photo:640x480@15:/usr/share/pictures/face.jpg
// A pattern camera sends moving colour bars with a moving square; a photo camera sends the
// photo, filling the frame, drifting a few pixels in a slow circle. Each offers one format of
// its size at 1 to FPS frames per second; more sizes may follow the first, separated by ",":
//   photo:1920x1080,1280x720@30:/usr/share/pictures/face.jpg A photo camera is there only while its photo file
// exists: removing the file unplugs it (a streaming session fails as with an unplugged webcam)
// and putting it back plugs it in again.
inline constexpr const char* syntheticCamerasVariable = "GLIMSORA_SYNTHETIC_CAMERAS";

struct SyntheticCameraEntry {
    enum class Kind { pattern, photo };
    struct Size {
        int width = 0;
        int height = 0;

        friend bool operator==(const Size&, const Size&) = default;
    };

    Kind kind = Kind::pattern;
    int width = 0;
    int height = 0;
    int fps = 0;
    std::filesystem::path photoPath;
    // Sizes offered after the first, in order.
    std::vector<Size> moreSizes;

    // Every size the camera offers, the first one first.
    std::vector<Size> sizes() const;

    friend bool operator==(const SyntheticCameraEntry&, const SyntheticCameraEntry&) = default;
};

// The cameras a variable's value describes, in order. Entries that do not parse are left out
// and logged.
std::vector<SyntheticCameraEntry> parseSyntheticCameras(std::string_view text);

// The camera for entry `index` of the list: identifier "synthetic-<index>-<kind>", name
// "Synthetic <kind> camera <index + 1>".
CaptureDeviceRef makeSyntheticCamera(const SyntheticCameraEntry& entry, int index);

// The cameras GLIMSORA_SYNTHETIC_CAMERAS asks for that are plugged in; none when it is unset.
std::vector<CaptureDeviceRef> syntheticCameraDevices();

} // namespace capture
