#include "Platform/Capture/CaptureError.hpp"

#include <cerrno>
#include <cstring>

namespace capture {

CaptureError::CaptureError(Code code, const std::string& message, int systemError)
    : std::runtime_error(message), code_(code), systemError_(systemError) {}

CaptureError captureErrorFromErrno(int systemError, const std::string& action) {
    const std::string reason = std::strerror(systemError);
    switch (systemError) {
    case EBUSY:
        return CaptureError(CaptureError::Code::deviceBusy,
                            "The camera is in use by another application (" + action + ": " + reason + ").", systemError);
    case EACCES:
    case EPERM:
        return CaptureError(CaptureError::Code::accessDenied,
                            "Access to the camera was denied (" + action + ": " + reason + ").", systemError);
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return CaptureError(CaptureError::Code::deviceNotFound,
                            "The camera is not connected (" + action + ": " + reason + ").", systemError);
    case ENOTTY:
    case EISDIR:
        return CaptureError(CaptureError::Code::notACaptureDevice,
                            "Not a video capture device (" + action + ": " + reason + ").", systemError);
    default:
        return CaptureError(CaptureError::Code::deviceFailure, "The camera failed (" + action + ": " + reason + ").",
                            systemError);
    }
}

} // namespace capture
