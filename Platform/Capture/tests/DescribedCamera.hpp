#pragma once

#include "Platform/Capture/CaptureDevice.hpp"
#include "Platform/Capture/CaptureError.hpp"

#include <memory>

namespace capture::testing {

// A camera that exists only as its description, for tests of what is made of a camera list.
// It cannot be opened.
inline CaptureDeviceRef describedCamera(CaptureDevice::Description description) {
    class DescriptionOnly final : public DeviceBackend {
    public:
        void checkAvailable() const override {}
        std::unique_ptr<DeviceConnection> connect() const override {
            throw CaptureError(CaptureError::Code::deviceNotFound, "A described camera cannot be opened.");
        }
    };
    return std::make_shared<CaptureDevice>(std::move(description), std::make_shared<DescriptionOnly>());
}

} // namespace capture::testing
