#pragma once

#include "Platform/CoreVideo/FourCC.hpp"
#include "Platform/CoreVideo/SampleBuffer.hpp"
#include "Platform/Foundation/Mutex.hpp"
#include "Platform/Foundation/SerialQueue.hpp"

#include <memory>

namespace capture {

class CaptureVideoDataOutput;

// The link between a session's input and its output; it says whether frames are mirrored.
class CaptureConnection {
public:
    bool isVideoMirroringSupported() const { return true; }

    // While on (the default), the connection decides the mirroring, and leaves frames as the
    // camera sends them; turn it off to set `videoMirrored` by hand.
    bool automaticallyAdjustsVideoMirroring() const;
    void setAutomaticallyAdjustsVideoMirroring(bool automatic);

    bool isVideoMirrored() const;
    // Flips frames left to right. Throws std::logic_error while the mirroring is automatic.
    void setVideoMirrored(bool mirrored);

private:
    mutable foundation::Mutex mutex_;
    bool automatic_ GLIMSORA_GUARDED_BY(mutex_) = true;
    bool mirrored_ GLIMSORA_GUARDED_BY(mutex_) = false;
};

// Receives the frames of a video data output, on the queue it was registered with.
class SampleBufferDelegate {
public:
    virtual ~SampleBufferDelegate() = default;
    virtual void captureOutput(CaptureVideoDataOutput& output, const video::SampleBufferRef& sampleBuffer,
                               CaptureConnection& connection) = 0;
};

// Hands a session's frames to a delegate as BGRA pixel buffers stamped with the host clock.
class CaptureVideoDataOutput : public std::enable_shared_from_this<CaptureVideoDataOutput> {
public:
    struct VideoSettings {
        video::OSType pixelFormat = video::kPixelFormat32BGRA;
        // The size of the delivered frames; 0 keeps the camera's. Frames are scaled to fill it
        // without distortion, cutting off what overflows.
        int width = 0;
        int height = 0;

        friend bool operator==(const VideoSettings&, const VideoSettings&) = default;
    };

    // While a frame waits for the delegate, frames that do not fit are dropped.
    static constexpr std::size_t waitingFrameLimit = 4;

    static std::shared_ptr<CaptureVideoDataOutput> create();

    // On (the default): a frame that arrives while the delegate is busy replaces the one
    // waiting, so a slow delegate always gets the newest. Off: up to `waitingFrameLimit` frames
    // wait in order.
    bool alwaysDiscardsLateVideoFrames() const;
    void setAlwaysDiscardsLateVideoFrames(bool discard);

    VideoSettings videoSettings() const;
    // Throws std::invalid_argument for a pixel format other than 32-bit BGRA or a negative size.
    void setVideoSettings(const VideoSettings& settings);

    // The delegate is held weakly; frames for a delegate that has gone are dropped.
    void setSampleBufferDelegate(std::weak_ptr<SampleBufferDelegate> delegate,
                                 std::shared_ptr<foundation::SerialQueue> queue);

    // The connection from the session's input; null until the output is in a session with one.
    std::shared_ptr<CaptureConnection> connection() const;

private:
    struct Delivery;
    friend class CaptureSession;

    CaptureVideoDataOutput();
    void setConnected(bool connected);
    // From the session's capture thread.
    void deliver(video::SampleBufferRef sampleBuffer);
    static void deliverNext(const std::shared_ptr<Delivery>& delivery, std::weak_ptr<CaptureVideoDataOutput> output);

    mutable foundation::Mutex mutex_;
    VideoSettings settings_ GLIMSORA_GUARDED_BY(mutex_);
    bool connected_ GLIMSORA_GUARDED_BY(mutex_) = false;
    std::shared_ptr<CaptureConnection> connection_;
    std::shared_ptr<Delivery> delivery_;
};

using CaptureVideoDataOutputRef = std::shared_ptr<CaptureVideoDataOutput>;

} // namespace capture
