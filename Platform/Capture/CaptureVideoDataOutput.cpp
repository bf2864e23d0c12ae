/*
 * Handles a connection's mirroring flags and hands a session's frames to a delegate on its serial
 * queue. The session's thread calls deliver, which puts each frame in the shared Delivery's
 * waiting list and queues at most one deliverNext at a time; deliverNext hands over one frame per
 * run and queues itself again while frames wait. The queued work holds the Delivery strongly and
 * the output weakly, so frames still in flight after the output is released find their list but
 * reach no delegate. Settings and the connected flag sit under the output's own mutex, and the
 * delivery state under the Delivery's mutex.
 */
#include "Platform/Capture/CaptureVideoDataOutput.hpp"

#include <deque>
#include <stdexcept>

namespace capture {

bool CaptureConnection::automaticallyAdjustsVideoMirroring() const {
    foundation::LockGuard lock(mutex_);
    return automatic_;
}

void CaptureConnection::setAutomaticallyAdjustsVideoMirroring(bool automatic) {
    foundation::LockGuard lock(mutex_);
    // Turning automatic mirroring on resets any mirroring set by hand; turning it off keeps the
    // current value.
    automatic_ = automatic;
    if (automatic) {
        mirrored_ = false;
    }
}

bool CaptureConnection::isVideoMirrored() const {
    foundation::LockGuard lock(mutex_);
    return mirrored_;
}

void CaptureConnection::setVideoMirrored(bool mirrored) {
    foundation::LockGuard lock(mutex_);
    if (automatic_) {
        throw std::logic_error("setVideoMirrored needs automatic mirroring turned off first.");
    }
    mirrored_ = mirrored;
}

// The frames on their way to the delegate. Shared with the work queued on the delegate's queue,
// so that it outlives an output released while frames are in flight.
struct CaptureVideoDataOutput::Delivery {
    foundation::Mutex mutex;
    std::weak_ptr<SampleBufferDelegate> delegate GLIMSORA_GUARDED_BY(mutex);
    std::shared_ptr<foundation::SerialQueue> queue GLIMSORA_GUARDED_BY(mutex);
    std::deque<video::SampleBufferRef> waiting GLIMSORA_GUARDED_BY(mutex);
    bool discardsLateFrames GLIMSORA_GUARDED_BY(mutex) = true;
    // A delivery is queued and will take the next waiting frame.
    bool scheduled GLIMSORA_GUARDED_BY(mutex) = false;
};

CaptureVideoDataOutput::CaptureVideoDataOutput()
    : connection_(std::make_shared<CaptureConnection>()), delivery_(std::make_shared<Delivery>()) {}

std::shared_ptr<CaptureVideoDataOutput> CaptureVideoDataOutput::create() {
    // The constructor is private, so the shared pointer is built from `new`; deliver relies on
    // weak_from_this, which needs the output to be owned by a shared pointer.
    return std::shared_ptr<CaptureVideoDataOutput>(new CaptureVideoDataOutput());
}

bool CaptureVideoDataOutput::alwaysDiscardsLateVideoFrames() const {
    foundation::LockGuard lock(delivery_->mutex);
    return delivery_->discardsLateFrames;
}

void CaptureVideoDataOutput::setAlwaysDiscardsLateVideoFrames(bool discard) {
    foundation::LockGuard lock(delivery_->mutex);
    delivery_->discardsLateFrames = discard;
}

CaptureVideoDataOutput::VideoSettings CaptureVideoDataOutput::videoSettings() const {
    foundation::LockGuard lock(mutex_);
    return settings_;
}

void CaptureVideoDataOutput::setVideoSettings(const VideoSettings& settings) {
    // Both checks run before the lock, so a refused call leaves the current settings untouched.
    if (settings.pixelFormat != video::kPixelFormat32BGRA) {
        throw std::invalid_argument("A video data output delivers 32-bit BGRA only, not " +
                                    video::fourCCText(settings.pixelFormat) + ".");
    }
    if (settings.width < 0 || settings.height < 0) {
        throw std::invalid_argument("A video data output's size cannot be negative.");
    }
    foundation::LockGuard lock(mutex_);
    settings_ = settings;
}

void CaptureVideoDataOutput::setSampleBufferDelegate(std::weak_ptr<SampleBufferDelegate> delegate,
                                                     std::shared_ptr<foundation::SerialQueue> queue) {
    // A null queue makes deliver drop every frame and stops a running deliverNext from queuing
    // itself again.
    foundation::LockGuard lock(delivery_->mutex);
    delivery_->delegate = std::move(delegate);
    delivery_->queue = std::move(queue);
}

std::shared_ptr<CaptureConnection> CaptureVideoDataOutput::connection() const {
    foundation::LockGuard lock(mutex_);
    // The connection object exists from construction, but callers see it only while the session
    // has marked the output connected.
    return connected_ ? connection_ : nullptr;
}

void CaptureVideoDataOutput::setConnected(bool connected) {
    foundation::LockGuard lock(mutex_);
    connected_ = connected;
}

void CaptureVideoDataOutput::deliver(video::SampleBufferRef sampleBuffer) {
    Delivery& delivery = *delivery_;
    foundation::LockGuard lock(delivery.mutex);
    // Without a queue there is nowhere to run the delegate, so the frame is dropped.
    if (!delivery.queue) {
        return;
    }
    if (delivery.discardsLateFrames) {
        // Clearing first leaves at most the new frame waiting, so the limit below only matters
        // when discarding is off: with four frames waiting, a fifth is dropped.
        delivery.waiting.clear();
    }
    if (delivery.waiting.size() >= waitingFrameLimit) {
        return;
    }
    delivery.waiting.push_back(std::move(sampleBuffer));
    // The flag keeps a single deliverNext pending; one already queued picks up this frame.
    if (!delivery.scheduled) {
        delivery.scheduled = true;
        delivery.queue->async([delivery = delivery_, output = weak_from_this()] { deliverNext(delivery, output); });
    }
}

// Runs on the delegate's queue: hands over one frame, then queues itself again while frames
// wait, so that other work on the queue is not held up behind a stream of frames.
void CaptureVideoDataOutput::deliverNext(const std::shared_ptr<Delivery>& delivery,
                                         std::weak_ptr<CaptureVideoDataOutput> output) {
    video::SampleBufferRef sampleBuffer;
    std::shared_ptr<SampleBufferDelegate> delegate;
    {
        foundation::LockGuard lock(delivery->mutex);
        // Nothing to hand over: clearing the flag lets the next deliver queue fresh work.
        if (delivery->waiting.empty()) {
            delivery->scheduled = false;
            return;
        }
        sampleBuffer = std::move(delivery->waiting.front());
        delivery->waiting.pop_front();
        // The delegate is locked while the mutex is held, but called after it is released, so the
        // capture thread can keep adding frames while the delegate works.
        delegate = delivery->delegate.lock();
    }
    // When either the output or the delegate has gone, the frame is dropped.
    if (auto strongOutput = output.lock(); strongOutput && delegate) {
        delegate->captureOutput(*strongOutput, sampleBuffer, *strongOutput->connection_);
    }
    foundation::LockGuard lock(delivery->mutex);
    // With nothing waiting, or the queue removed meanwhile, the chain ends and clears the flag;
    // otherwise it requeues itself instead of looping, so other work on the queue can run between
    // frames.
    if (delivery->waiting.empty() || !delivery->queue) {
        delivery->scheduled = false;
        delivery->waiting.clear();
        return;
    }
    delivery->queue->async([delivery, output] { deliverNext(delivery, output); });
}

} // namespace capture
