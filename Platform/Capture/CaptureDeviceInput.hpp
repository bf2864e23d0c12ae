#pragma once

#include "Platform/Capture/CaptureDevice.hpp"
#include "Platform/Capture/DeviceConnection.hpp"

#include <memory>

namespace capture {

// A camera opened as the input of a capture session. It holds the device open for its life.
class CaptureDeviceInput {
public:
    // Opens the camera; throws CaptureError when it is busy (deviceBusy), forbidden
    // (accessDenied) or gone (deviceNotFound).
    static std::shared_ptr<CaptureDeviceInput> create(CaptureDeviceRef device);

    const CaptureDeviceRef& device() const { return device_; }
    // The open device, streamed by the session that holds this input.
    DeviceConnection& deviceConnection() const { return *connection_; }

private:
    CaptureDeviceInput(CaptureDeviceRef device, std::unique_ptr<DeviceConnection> connection);

    CaptureDeviceRef device_;
    std::unique_ptr<DeviceConnection> connection_;
};

using CaptureDeviceInputRef = std::shared_ptr<CaptureDeviceInput>;

} // namespace capture
