#include "Platform/Capture/CaptureSession.hpp"

#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Capture/FrameConverter.hpp"
#include "Platform/Foundation/Log.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

namespace capture {

namespace {

const foundation::Logger& sessionLog() {
    static const foundation::Logger log("Platform.Capture", "Session");
    return log;
}

std::optional<DeviceFormat> formatForPreset(const std::vector<DeviceFormat>& formats, SessionPreset preset) {
    const auto hasSize = [](int width, int height) {
        return [=](const DeviceFormat& format) { return format.width == width && format.height == height; };
    };
    std::vector<DeviceFormat>::const_iterator found;
    switch (preset) {
    case SessionPreset::hd1280x720:
        found = std::find_if(formats.begin(), formats.end(), hasSize(1280, 720));
        break;
    case SessionPreset::hd1920x1080:
        found = std::find_if(formats.begin(), formats.end(), hasSize(1920, 1080));
        break;
    case SessionPreset::high:
        found = std::max_element(formats.begin(), formats.end(), [](const DeviceFormat& a, const DeviceFormat& b) {
            return std::int64_t{a.width} * a.height < std::int64_t{b.width} * b.height;
        });
        break;
    }
    if (found == formats.end()) {
        return std::nullopt;
    }
    return *found;
}

} // namespace

CaptureSession::~CaptureSession() {
    foundation::LockGuard lock(mutex_);
    stopStreaming();
}

void CaptureSession::beginConfiguration() {
    foundation::LockGuard lock(mutex_);
    ++configurationDepth_;
}

void CaptureSession::commitConfiguration() {
    foundation::LockGuard lock(mutex_);
    configurationDepth_ = std::max(configurationDepth_ - 1, 0);
    if (configurationDepth_ == 0 && pendingChanges_) {
        applyChanges();
    }
}

SessionPreset CaptureSession::sessionPreset() const {
    foundation::LockGuard lock(mutex_);
    return preset_;
}

bool CaptureSession::canSetSessionPreset(SessionPreset preset) const {
    foundation::LockGuard lock(mutex_);
    return !input_ || formatForPreset(input_->device()->formats(), preset).has_value();
}

void CaptureSession::setSessionPreset(SessionPreset preset) {
    if (!canSetSessionPreset(preset)) {
        throw std::invalid_argument("The session's camera has no format for this preset.");
    }
    foundation::LockGuard lock(mutex_);
    preset_ = preset;
    changed();
}

std::vector<CaptureDeviceInputRef> CaptureSession::inputs() const {
    foundation::LockGuard lock(mutex_);
    return input_ ? std::vector{input_} : std::vector<CaptureDeviceInputRef>{};
}

bool CaptureSession::canAddInput(const CaptureDeviceInputRef& input) const {
    foundation::LockGuard lock(mutex_);
    return input && !input_;
}

void CaptureSession::addInput(CaptureDeviceInputRef input) {
    if (!canAddInput(input)) {
        throw std::invalid_argument("A session takes one camera input.");
    }
    foundation::LockGuard lock(mutex_);
    input_ = std::move(input);
    changed();
}

void CaptureSession::removeInput(const CaptureDeviceInputRef& input) {
    foundation::LockGuard lock(mutex_);
    if (input && input == input_) {
        input_.reset();
        changed();
    }
}

std::vector<CaptureVideoDataOutputRef> CaptureSession::outputs() const {
    foundation::LockGuard lock(mutex_);
    return output_ ? std::vector{output_} : std::vector<CaptureVideoDataOutputRef>{};
}

bool CaptureSession::canAddOutput(const CaptureVideoDataOutputRef& output) const {
    foundation::LockGuard lock(mutex_);
    return output && !output_;
}

void CaptureSession::addOutput(CaptureVideoDataOutputRef output) {
    if (!canAddOutput(output)) {
        throw std::invalid_argument("A session takes one video data output.");
    }
    foundation::LockGuard lock(mutex_);
    output_ = std::move(output);
    changed();
}

void CaptureSession::removeOutput(const CaptureVideoDataOutputRef& output) {
    foundation::LockGuard lock(mutex_);
    if (output && output == output_) {
        output_->setConnected(false);
        output_.reset();
        changed();
    }
}

void CaptureSession::startRunning() {
    foundation::LockGuard lock(mutex_);
    if (running_) {
        return;
    }
    stopStreaming(); // a stream that failed on its own still has to be wound up
    startStreaming();
    running_ = true;
}

void CaptureSession::stopRunning() {
    foundation::LockGuard lock(mutex_);
    running_ = false;
    stopStreaming();
}

void CaptureSession::setRuntimeErrorHandler(RuntimeErrorHandler handler) {
    foundation::LockGuard lock(runtimeErrorMutex_);
    runtimeErrorHandler_ = std::move(handler);
}

void CaptureSession::reportRuntimeError(const CaptureError& error) {
    foundation::LockGuard lock(runtimeErrorMutex_);
    if (runtimeErrorHandler_) {
        runtimeErrorHandler_(error);
    }
}

void CaptureSession::changed() {
    if (output_) {
        output_->setConnected(input_ != nullptr);
    }
    pendingChanges_ = true;
    if (configurationDepth_ == 0) {
        applyChanges();
    }
}

void CaptureSession::applyChanges() {
    pendingChanges_ = false;
    if (!running_) {
        return;
    }
    stopStreaming();
    try {
        startStreaming();
    } catch (const CaptureError& error) {
        running_ = false;
        sessionLog().error(std::string("The camera did not restart after a configuration change: ") + error.what());
        reportRuntimeError(error);
    }
}

void CaptureSession::startStreaming() {
    if (!input_ || !output_) {
        return; // running, with nothing to stream yet
    }
    const CaptureDevice& device = *input_->device();
    std::optional<DeviceFormat> format;
    video::MediaTime frameDuration;
    if (device.activeFormatWasChosen()) {
        format = device.activeFormat();
        frameDuration = device.activeVideoMinFrameDuration();
    } else {
        // A camera without the preset's size still streams, in its own first format.
        format = formatForPreset(device.formats(), preset_);
        if (!format) {
            format = device.activeFormat();
        }
        frameDuration = format ? fastestFrameDuration(*format) : video::MediaTime::invalid();
    }
    if (!format) {
        throw CaptureError(CaptureError::Code::unsupportedFormat,
                           "The camera \"" + device.localizedName() + "\" offers no format this system can read.");
    }
    input_->deviceConnection().startStreaming(*format, frameDuration);
    streamingInput_ = input_;
    thread_ = std::jthread(streamFrames, streamingInput_, output_, std::ref(running_),
                           [this](const CaptureError& error) { reportRuntimeError(error); });
}

void CaptureSession::stopStreaming() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    if (streamingInput_) {
        streamingInput_->deviceConnection().stopStreaming();
        streamingInput_.reset();
    }
}

void CaptureSession::streamFrames(std::stop_token stop, CaptureDeviceInputRef input, CaptureVideoDataOutputRef output,
                                  std::atomic<bool>& running, const RuntimeErrorHandler& onError) {
    FrameConverter converter;
    std::string lastConversionError;
    while (!stop.stop_requested()) {
        std::optional<RawFrame> frame;
        try {
            frame = input->deviceConnection().nextFrame(stop);
        } catch (const CaptureError& error) {
            if (stop.stop_requested()) {
                return; // stopped on purpose: whatever the camera said on the way out is no failure
            }
            sessionLog().error(std::string("Capture stopped: ") + error.what());
            running = false;
            onError(error);
            return;
        }
        if (!frame) {
            continue;
        }
        const auto settings = output->videoSettings();
        try {
            auto buffer = converter.convert(*frame, settings.width, settings.height,
                                            output->connection_->isVideoMirrored());
            output->deliver(video::makeSampleBuffer(std::move(buffer),
                                                    video::MediaTime::fromHostNanoseconds(frame->hostTimeNanoseconds)));
            lastConversionError.clear();
        } catch (const std::exception& error) {
            // A damaged frame is skipped; a run of them is reported once.
            if (error.what() != lastConversionError) {
                lastConversionError = error.what();
                sessionLog().error("Skipped a camera frame: " + lastConversionError);
            }
        }
    }
}

} // namespace capture
