#include "GlimsoraCameraExtension/FrameSource/CaptureIssue.hpp"

namespace pallavorn {

const char* streamStatusText(CaptureIssue issue) {
    switch (issue) {
    case CaptureIssue::permissionDenied:
        return "camera-permission-denied";
    case CaptureIssue::noCamera:
        return "no-camera";
    case CaptureIssue::cameraBusy:
        return "camera-busy";
    case CaptureIssue::modelResources:
        return "model-failure";
    case CaptureIssue::captureFailure:
        break;
    }
    return "capture-failure";
}

StatusCardCopy statusCardCopy(CaptureIssue issue) {
    switch (issue) {
    case CaptureIssue::permissionDenied:
        // Camera access on Linux is the permission to open /dev/video*, which Debian gives to
        // the members of the "video" group.
        return {"Glimsora needs camera access", "Allow the camera for Glimsora by adding your user to the video group"};
    case CaptureIssue::noCamera:
        return {"No camera found", "Connect a camera and Glimsora will resume automatically"};
    case CaptureIssue::cameraBusy:
        return {"Your camera is in use", "Glimsora will resume when the camera is free"};
    case CaptureIssue::modelResources:
        return {"Glimsora needs attention", "Open the Glimsora app and use Install or repair"};
    case CaptureIssue::captureFailure:
        break;
    }
    return {"Reconnecting your camera", "Glimsora is retrying automatically"};
}

} // namespace pallavorn
