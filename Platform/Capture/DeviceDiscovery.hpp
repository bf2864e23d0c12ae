#pragma once

#include "Platform/Capture/CaptureDevice.hpp"

#include <vector>

namespace capture {

// The cameras of some types at some position, listed when the session is made: the V4L2
// cameras in node order, then the synthetic cameras the environment asks for.
class DiscoverySession {
public:
    // `DevicePosition::unspecified` means any position.
    DiscoverySession(const std::vector<DeviceType>& deviceTypes, DevicePosition position);

    const std::vector<CaptureDeviceRef>& devices() const { return devices_; }

private:
    std::vector<CaptureDeviceRef> devices_;
};

// The first camera of `deviceType` at `position` (unspecified: any), or null.
CaptureDeviceRef defaultDevice(DeviceType deviceType, DevicePosition position);
// The first camera of any kind, or null.
CaptureDeviceRef defaultDevice();

// Whether this user may use the cameras: `denied` when there are camera nodes and none may be
// opened for lack of permission. The user is never asked, so it is never `notDetermined`.
AuthorizationStatus authorizationStatus();

} // namespace capture
