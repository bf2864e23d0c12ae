#pragma once

#include "Platform/Capture/CaptureDeviceInput.hpp"
#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Capture/CaptureVideoDataOutput.hpp"
#include "Platform/Foundation/Mutex.hpp"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace capture {

// The size a session captures at when no format was chosen on the device: `high` takes the
// largest format, the others a format of exactly their size.
enum class SessionPreset { high, hd1280x720, hd1920x1080 };

// Streams one camera input into one video data output. While running, a thread of its own reads
// the camera, converts each frame and hands it to the output. Changes made between
// beginConfiguration and commitConfiguration take effect together at the commit; changes made
// outside take effect at once; a running session restarts its stream to apply them.
class CaptureSession {
public:
    // Told why a running stream ended on its own (the camera was unplugged, taken or failed),
    // on the session's streaming thread. It must not call back into the session.
    using RuntimeErrorHandler = std::function<void(const CaptureError&)>;

    CaptureSession() = default;
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    void beginConfiguration();
    void commitConfiguration();

    SessionPreset sessionPreset() const;
    // Whether the input's camera (if any) has a format for the preset.
    bool canSetSessionPreset(SessionPreset preset) const;
    // Throws std::invalid_argument when the preset cannot be set.
    void setSessionPreset(SessionPreset preset);

    std::vector<CaptureDeviceInputRef> inputs() const;
    bool canAddInput(const CaptureDeviceInputRef& input) const;
    void addInput(CaptureDeviceInputRef input); // throws std::invalid_argument when it cannot be added
    void removeInput(const CaptureDeviceInputRef& input);

    std::vector<CaptureVideoDataOutputRef> outputs() const;
    bool canAddOutput(const CaptureVideoDataOutputRef& output) const;
    void addOutput(CaptureVideoDataOutputRef output); // throws std::invalid_argument when it cannot be added
    void removeOutput(const CaptureVideoDataOutputRef& output);

    // Starts the stream (frames flow once the session has an input and an output). Throws
    // CaptureError when the camera refuses; the session then stays stopped.
    void startRunning();
    void stopRunning();
    // False after stopRunning, and after the camera failed while streaming (unplugged, taken).
    bool isRunning() const { return running_.load(); }
    // Replaces the handler of the failures that end a running stream.
    void setRuntimeErrorHandler(RuntimeErrorHandler handler);

private:
    void changed() GLIMSORA_REQUIRES(mutex_);
    void applyChanges() GLIMSORA_REQUIRES(mutex_);
    void startStreaming() GLIMSORA_REQUIRES(mutex_);
    void stopStreaming() GLIMSORA_REQUIRES(mutex_);
    void reportRuntimeError(const CaptureError& error) GLIMSORA_EXCLUDES(runtimeErrorMutex_);
    static void streamFrames(std::stop_token stop, CaptureDeviceInputRef input, CaptureVideoDataOutputRef output,
                             std::atomic<bool>& running, const RuntimeErrorHandler& onError);

    mutable foundation::Mutex mutex_;
    int configurationDepth_ GLIMSORA_GUARDED_BY(mutex_) = 0;
    bool pendingChanges_ GLIMSORA_GUARDED_BY(mutex_) = false;
    SessionPreset preset_ GLIMSORA_GUARDED_BY(mutex_) = SessionPreset::high;
    CaptureDeviceInputRef input_ GLIMSORA_GUARDED_BY(mutex_);
    CaptureVideoDataOutputRef output_ GLIMSORA_GUARDED_BY(mutex_);
    // The input the thread reads, until the stream stops.
    CaptureDeviceInputRef streamingInput_ GLIMSORA_GUARDED_BY(mutex_);
    std::atomic<bool> running_{false};
    // Apart from `mutex_`, which a stop holds while it waits for the streaming thread.
    foundation::Mutex runtimeErrorMutex_;
    RuntimeErrorHandler runtimeErrorHandler_ GLIMSORA_GUARDED_BY(runtimeErrorMutex_);
    std::jthread thread_ GLIMSORA_GUARDED_BY(mutex_);
};

} // namespace capture
