#include "Platform/Capture/CaptureDeviceInput.hpp"

#include <stdexcept>

namespace capture {

CaptureDeviceInput::CaptureDeviceInput(CaptureDeviceRef device, std::unique_ptr<DeviceConnection> connection)
    : device_(std::move(device)), connection_(std::move(connection)) {}

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::create(CaptureDeviceRef device) {
    if (!device) {
        throw std::invalid_argument("A capture input needs a device.");
    }
    auto connection = device->backend().connect();
    return std::shared_ptr<CaptureDeviceInput>(new CaptureDeviceInput(std::move(device), std::move(connection)));
}

} // namespace capture
