/*
 * Lists real cameras and picks one, always leaving out the virtual camera this daemon publishes.
 * devices asks a discovery session for built-in wide-angle and external cameras and drops our own.
 * choose ranks them by saved identifier, front position, a name containing front or facetime, and
 * then the first in the list. preferredCamera falls back to the system defaults only when that
 * list is empty.
 */
#include "GlimsoraCameraExtension/Provider/PallavornCameraDiscovery.hpp"

#include "Platform/Capture/DeviceDiscovery.hpp"
#include "Platform/Foundation/AsciiText.hpp"

#include <algorithm>

namespace pallavorn::PallavornCameraDiscovery {

namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Returns the first device the predicate accepts, or null, so ties go to the system's order.
capture::CaptureDeviceRef firstWhere(const std::vector<capture::CaptureDeviceRef>& devices, auto predicate) {
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const auto& device) { return predicate(*device); });
    return found == devices.end() ? nullptr : *found;
}

capture::CaptureDeviceRef unlessOwn(capture::CaptureDeviceRef device) {
    return device && !isOwnVirtualCamera(*device) ? device : nullptr;
}

} // namespace

// Compares ASCII-lowercased text. The name must equal one of two exact names, while the identifier
// only needs to contain one of three parts.
bool isOwnVirtualCamera(const capture::CaptureDevice& device) {
    const std::string name = foundation::asciiLowercased(device.localizedName());
    const std::string identifier = foundation::asciiLowercased(device.uniqueID());
    return name == "glimsora" || name == "pallavorn camera" || contains(identifier, "glimsora") ||
           contains(identifier, "pallavorncamera") || contains(identifier, "quennival");
}

std::vector<capture::CaptureDeviceRef> devices() {
    const capture::DiscoverySession session(
        {capture::DeviceType::builtInWideAngleCamera, capture::DeviceType::external},
        capture::DevicePosition::unspecified);
    std::vector<capture::CaptureDeviceRef> cameras;
    for (const auto& device : session.devices()) {
        if (!isOwnVirtualCamera(*device)) {
            cameras.push_back(device);
        }
    }
    return cameras;
}

// A saved identifier that matches no device falls through to the other rules instead of returning
// none. Example: with an external camera first and a front-position camera second, and no saved
// identifier, the second is picked.
capture::CaptureDeviceRef choose(const std::optional<std::string>& cameraID,
                                 const std::vector<capture::CaptureDeviceRef>& devices) {
    if (cameraID) {
        if (auto chosen = firstWhere(devices, [&](const auto& device) { return device.uniqueID() == *cameraID; })) {
            return chosen;
        }
    }
    if (auto front = firstWhere(devices, [](const auto& device) { return device.position() == capture::DevicePosition::front; })) {
        return front;
    }
    if (auto named = firstWhere(devices, [](const auto& device) {
            const std::string name = foundation::asciiLowercased(device.localizedName());
            return contains(name, "front") || contains(name, "facetime");
        })) {
        return named;
    }
    return devices.empty() ? nullptr : devices.front();
}

capture::CaptureDeviceRef preferredCamera(const std::optional<std::string>& cameraID) {
    const auto cameras = devices();
    if (!cameras.empty()) {
        return choose(cameraID, cameras);
    }
    if (auto front = unlessOwn(capture::defaultDevice(capture::DeviceType::builtInWideAngleCamera,
                                                      capture::DevicePosition::front))) {
        return front;
    }
    return unlessOwn(capture::defaultDevice());
}

} // namespace pallavorn::PallavornCameraDiscovery
