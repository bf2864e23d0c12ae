#include "Platform/Capture/CaptureDevice.hpp"

#include <algorithm>
#include <stdexcept>

namespace capture {

CaptureDevice::CaptureDevice(Description description, std::shared_ptr<const DeviceBackend> backend)
    : description_(std::move(description)), backend_(std::move(backend)) {}

void CaptureDevice::lockForConfiguration() {
    backend_->checkAvailable();
    foundation::LockGuard lock(mutex_);
    ++lockCount_;
}

void CaptureDevice::unlockForConfiguration() {
    foundation::LockGuard lock(mutex_);
    lockCount_ = std::max(lockCount_ - 1, 0);
}

std::optional<DeviceFormat> CaptureDevice::activeFormat() const {
    foundation::LockGuard lock(mutex_);
    if (description_.formats.empty()) {
        return std::nullopt;
    }
    return description_.formats[chosenFormatIndex_.value_or(0)];
}

bool CaptureDevice::activeFormatWasChosen() const {
    foundation::LockGuard lock(mutex_);
    return chosenFormatIndex_.has_value();
}

void CaptureDevice::setActiveFormat(const DeviceFormat& format) {
    foundation::LockGuard lock(mutex_);
    requireLock("setActiveFormat");
    const auto found = std::find(description_.formats.begin(), description_.formats.end(), format);
    if (found == description_.formats.end()) {
        throw std::logic_error("setActiveFormat: the format is not one of " + description_.uniqueID + "'s formats.");
    }
    chosenFormatIndex_ = static_cast<std::size_t>(found - description_.formats.begin());
    minFrameDuration_ = video::MediaTime::invalid();
    maxFrameDuration_ = video::MediaTime::invalid();
}

video::MediaTime CaptureDevice::activeVideoMinFrameDuration() const {
    foundation::LockGuard lock(mutex_);
    return minFrameDuration_.isValid() ? minFrameDuration_ : activeFormatFastestDuration();
}

video::MediaTime CaptureDevice::activeVideoMaxFrameDuration() const {
    foundation::LockGuard lock(mutex_);
    return maxFrameDuration_.isValid() ? maxFrameDuration_ : activeFormatFastestDuration();
}

void CaptureDevice::setActiveVideoMinFrameDuration(video::MediaTime duration) {
    foundation::LockGuard lock(mutex_);
    requireLock("setActiveVideoMinFrameDuration");
    minFrameDuration_ = duration;
}

void CaptureDevice::setActiveVideoMaxFrameDuration(video::MediaTime duration) {
    foundation::LockGuard lock(mutex_);
    requireLock("setActiveVideoMaxFrameDuration");
    maxFrameDuration_ = duration;
}

void CaptureDevice::requireLock(const char* operation) const {
    if (lockCount_ == 0) {
        throw std::logic_error(std::string(operation) + " needs lockForConfiguration first.");
    }
}

video::MediaTime CaptureDevice::activeFormatFastestDuration() const {
    if (description_.formats.empty()) {
        return video::MediaTime::invalid();
    }
    return fastestFrameDuration(description_.formats[chosenFormatIndex_.value_or(0)]);
}

} // namespace capture
