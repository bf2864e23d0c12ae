/*
 * Finds cameras by listing the V4L2 cameras followed by the synthetic ones, and keeps those whose
 * type is among the requested ones and whose position matches. The default device functions take
 * the first entry of such a list, so the listing order decides which camera is the default.
 * Authorization is worked out from the V4L2 video node paths.
 */
#include "Platform/Capture/DeviceDiscovery.hpp"

#include "Platform/Capture/SyntheticCameras.hpp"
#include "Platform/Capture/V4L2Discovery.hpp"

#include <algorithm>

namespace capture {

namespace {

std::vector<CaptureDeviceRef> allDevices() {
    // V4L2 cameras come first, so any real camera is preferred over a synthetic one as the
    // default.
    std::vector<CaptureDeviceRef> devices = v4l2::captureDevices();
    std::vector<CaptureDeviceRef> synthetic = syntheticCameraDevices();
    devices.insert(devices.end(), synthetic.begin(), synthetic.end());
    return devices;
}

} // namespace

DiscoverySession::DiscoverySession(const std::vector<DeviceType>& deviceTypes, DevicePosition position) {
    for (CaptureDeviceRef& device : allDevices()) {
        // An empty type list matches nothing, so the session then lists no devices.
        const bool typeMatches =
            std::find(deviceTypes.begin(), deviceTypes.end(), device->deviceType()) != deviceTypes.end();
        const bool positionMatches = position == DevicePosition::unspecified || device->position() == position;
        if (typeMatches && positionMatches) {
            devices_.push_back(std::move(device));
        }
    }
}

CaptureDeviceRef defaultDevice(DeviceType deviceType, DevicePosition position) {
    // A session with the single requested type does the filtering.
    const DiscoverySession session({deviceType}, position);
    return session.devices().empty() ? nullptr : session.devices().front();
}

CaptureDeviceRef defaultDevice() {
    // No filter at all: the first V4L2 camera, or the first synthetic one when there is none.
    const auto devices = allDevices();
    return devices.empty() ? nullptr : devices.front();
}

AuthorizationStatus authorizationStatus() {
    return v4l2::authorizationStatus(v4l2::videoNodePaths());
}

} // namespace capture
