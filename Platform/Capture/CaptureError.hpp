#pragma once

#include <stdexcept>
#include <string>

namespace capture {

// Why a camera could not be opened or read. The cases keep apart what a user can act on: a
// camera another program holds, one this user may not open, one that is gone.
class CaptureError : public std::runtime_error {
public:
    enum class Code {
        deviceBusy,         // EBUSY: another program is using the camera
        accessDenied,       // EACCES, EPERM: this user may not open it
        deviceNotFound,     // ENOENT, ENODEV, ENXIO: unplugged or never there
        notACaptureDevice,  // the path is no V4L2 video-capture device
        unsupportedFormat,  // the device refused or cannot deliver the chosen format
        deviceFailure,      // any other system error while talking to the device
    };

    CaptureError(Code code, const std::string& message, int systemError = 0);

    Code code() const { return code_; }
    // The errno behind the error, 0 when there was none.
    int systemError() const { return systemError_; }

private:
    Code code_;
    int systemError_;
};

// The error for a failed system call on a device: `action` names what was being done ("open
// /dev/video0"); the errno decides the code.
CaptureError captureErrorFromErrno(int systemError, const std::string& action);

} // namespace capture
