/*
 * Keeps a pool's free buffers in a Storage block that the pool owns through a shared pointer and
 * each lent buffer's deleter sees only through a weak pointer. createPixelBuffer takes from the
 * free list, or reserves a slot in ownedCount and allocates outside the lock. A released buffer's
 * deleter pushes it back on the free list while the Storage lives. Once the pool, and with it the
 * Storage, is gone, the deleter frees the buffer.
 */
#include "Platform/CoreVideo/PixelBufferPool.hpp"
#include "Platform/Foundation/Mutex.hpp"

#include <algorithm>
#include <vector>

namespace video {

// The free list, shared with the deleters of the buffers handed out.
struct PixelBufferPool::Storage {
    foundation::Mutex mutex;
    std::vector<std::unique_ptr<PixelBuffer>> freeBuffers GLIMSORA_GUARDED_BY(mutex);
    // Counts every buffer the pool has made, free or lent out; returns to the free list leave it
    // unchanged.
    std::size_t ownedCount GLIMSORA_GUARDED_BY(mutex) = 0;
};

PixelBufferPool::PixelBufferPool(const PixelBufferPoolAttributes& attributes)
    : attributes_(attributes), storage_(std::make_shared<Storage>()) {}

PixelBufferPool::~PixelBufferPool() = default;

PixelBufferPoolCreation PixelBufferPool::create(const PixelBufferPoolAttributes& attributes) {
    // The constructor is private, so the pool is built with new here instead of make_shared.
    PixelBufferPoolRef pool(new PixelBufferPool(attributes));
    // At least one buffer is made at once, so a bad size or format fails here, not later.
    const std::size_t initialCount = std::max<std::size_t>(attributes.minimumBufferCount, 1);
    for (std::size_t i = 0; i < initialCount; ++i) {
        auto made = PixelBuffer::allocate(attributes.width, attributes.height, attributes.pixelFormat);
        if (made.status != kCVReturnSuccess) {
            // Returning here drops the partly filled pool, which frees the buffers already made.
            return {made.status, nullptr};
        }
        // Nobody else holds the pool yet; the lock costs nothing.
        foundation::LockGuard lock(pool->storage_->mutex);
        pool->storage_->freeBuffers.push_back(std::move(made.buffer));
        ++pool->storage_->ownedCount;
    }
    return {kCVReturnSuccess, pool};
}

PixelBufferCreation PixelBufferPool::createPixelBuffer(std::optional<std::size_t> allocationThreshold) {
    {
        foundation::LockGuard lock(storage_->mutex);
        if (!storage_->freeBuffers.empty()) {
            auto buffer = std::move(storage_->freeBuffers.back());
            storage_->freeBuffers.pop_back();
            return {kCVReturnSuccess, lend(std::move(buffer), storage_)};
        }
        // With a threshold of 2, two owned and none free, a third request is refused; a threshold
        // of 0 refuses whenever the free list is empty.
        if (allocationThreshold && storage_->ownedCount >= *allocationThreshold) {
            return {kCVReturnWouldExceedAllocationThreshold, nullptr};
        }
        // The slot is reserved before unlocking, so concurrent callers cannot both pass the
        // threshold check for the last slot.
        ++storage_->ownedCount;
    }
    auto made = PixelBuffer::allocate(attributes_.width, attributes_.height, attributes_.pixelFormat);
    if (made.status != kCVReturnSuccess) {
        foundation::LockGuard lock(storage_->mutex);
        // The reservation is given back when allocation fails.
        --storage_->ownedCount;
        return {made.status, nullptr};
    }
    return {kCVReturnSuccess, lend(std::move(made.buffer), storage_)};
}

std::size_t PixelBufferPool::bufferCount() const {
    foundation::LockGuard lock(storage_->mutex);
    return storage_->ownedCount;
}

std::size_t PixelBufferPool::freeBufferCount() const {
    foundation::LockGuard lock(storage_->mutex);
    return storage_->freeBuffers.size();
}

PixelBufferRef PixelBufferPool::lend(std::unique_ptr<PixelBuffer> buffer, const std::shared_ptr<Storage>& storage) {
    std::weak_ptr<Storage> weakStorage = storage;
    return PixelBufferRef(buffer.release(), [weakStorage](PixelBuffer* returned) {
        std::unique_ptr<PixelBuffer> owned(returned);
        // A holder may drop its reference while still locked; clearing the count makes the reused
        // buffer start unlocked.
        owned->lockCount_ = 0;
        if (auto live = weakStorage.lock()) {
            foundation::LockGuard lock(live->mutex);
            live->freeBuffers.push_back(std::move(owned));
        }
    });
}

} // namespace video
