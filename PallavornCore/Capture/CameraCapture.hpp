#pragma once

#include "PallavornCore/Retouch/CameraSourceContract.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "Platform/Capture/CaptureSession.hpp"
#include "Platform/CoreVideo/MediaTime.hpp"
#include "Platform/Foundation/Mutex.hpp"
#include "Platform/Foundation/SerialQueue.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace pallavorn {

class CameraCapture;

// Receives a camera capture's frames, failures and diagnostics, all on the capture queue.
class CameraCaptureDelegate {
public:
    virtual ~CameraCaptureDelegate() = default;

    // One call per delivered BGRA frame, with its presentation time.
    virtual void cameraCapture(CameraCapture& capture, const video::PixelBufferRef& didOutput,
                               video::MediaTime timestamp) = 0;
    // Starting failed (a RetouchError or the capture layer's own error), or the running camera
    // failed (the capture layer's error: unplugged, taken by another program); the capture then
    // delivers nothing more.
    virtual void cameraCapture(CameraCapture& capture, std::exception_ptr didFail) = 0;
    // What the camera really delivers, whenever that changes.
    virtual void cameraCapture(CameraCapture& /*capture*/, const CameraSourceDiagnostics& /*didUpdateSourceDiagnostics*/) {}
};

// Opens one real camera and delivers its frames as BGRA pixel buffers to a delegate, on a
// serial queue of its own. It picks the camera (the requested identifier, else one facing the
// user, else a default) and the format and frame rate nearest the request on the first start;
// they stay for the life of the object. Owners stop it before releasing it.
class CameraCapture final : public capture::SampleBufferDelegate, public std::enable_shared_from_this<CameraCapture> {
public:
    static std::shared_ptr<CameraCapture> create(std::optional<std::string> cameraID, int width, int height, int fps,
                                                 bool alwaysDiscardsLateVideoFrames);

    // The failure of a start that finds no camera at all.
    static RetouchError noCameraFound();

    CameraCapture() = delete;
    CameraCapture(const CameraCapture&) = delete;
    CameraCapture& operator=(const CameraCapture&) = delete;

    // Held weakly; may be set from any thread.
    std::shared_ptr<CameraCaptureDelegate> delegate() const;
    void setDelegate(std::weak_ptr<CameraCaptureDelegate> delegate);

    // The last published diagnostics; none until the first frame. Written on the capture queue
    // only: other threads learn of changes through the delegate.
    const std::optional<CameraSourceDiagnostics>& sourceDiagnostics() const { return sourceDiagnostics_; }

    // Both return at once; the work happens on the capture queue. The first start configures the
    // camera; a failure goes to the delegate and the capture does not run.
    void start();
    void stop();

    void captureOutput(capture::CaptureVideoDataOutput& output, const video::SampleBufferRef& sampleBuffer,
                       capture::CaptureConnection& connection) override;

private:
    CameraCapture(std::optional<std::string> cameraID, int width, int height, int fps,
                  bool alwaysDiscardsLateVideoFrames);

    void configureIfNeeded();
    capture::CaptureDeviceRef preferredCamera() const;
    void updateActiveFormatDiagnostics(const capture::CaptureDevice& camera, std::optional<double> selectedFPS);
    void publishDiagnosticsIfNeeded(const video::PixelBuffer& pixelBuffer, const capture::CaptureConnection& connection);

    mutable foundation::Mutex delegateMutex_;
    std::weak_ptr<CameraCaptureDelegate> delegate_ GLIMSORA_GUARDED_BY(delegateMutex_);
    std::optional<CameraSourceDiagnostics> sourceDiagnostics_;
    capture::CaptureSession session_;
    capture::CaptureVideoDataOutputRef output_;
    std::shared_ptr<foundation::SerialQueue> queue_;
    int width_;
    int height_;
    int fps_;
    std::optional<std::string> cameraID_;
    bool alwaysDiscardsLateVideoFrames_;
    capture::CaptureDeviceRef camera_;
    int activeFormatWidth_ = 0;
    int activeFormatHeight_ = 0;
    double activeFPS_ = 0;
};

} // namespace pallavorn
