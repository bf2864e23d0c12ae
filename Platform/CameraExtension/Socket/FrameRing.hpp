#pragma once

#include "Platform/CameraExtension/Socket/Protocol.hpp"
#include "Platform/CoreVideo/SampleBuffer.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vcam::socket {

// Frames shared with clients through one memory file: a page of slot headers, then `slotCount`
// slots of `slotBytes`. The daemon writes the slots in turn and never waits for a reader; each
// slot's header holds the sequence number of the frame in it (0 while it is being written), so a
// reader that was too slow sees that its frame was overwritten and drops it.
//
// The file is sealed before it is shared: it can neither shrink (which would fault the daemon)
// nor grow, and no new writable mapping can be made, so clients can only read.
class FrameRing {
public:
    // Throws std::system_error when the memory file cannot be made.
    FrameRing(std::uint32_t slotCount, std::uint64_t slotBytes);
    ~FrameRing();
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    int descriptor() const { return descriptor_; }
    FrameRingNotice description() const { return {slotCount_, slotBytes_}; }

    // Copies the frame into the next slot and returns its notice. The frame's image must fit
    // in a slot (bytes of the whole image, see fits()).
    FrameNotice write(const video::SampleBuffer& frame);
    bool fits(const video::PixelBuffer& image) const { return image.dataSize() <= slotBytes_; }

private:
    int descriptor_ = -1;
    std::uint32_t slotCount_;
    std::uint64_t slotBytes_;
    std::byte* memory_ = nullptr;
    std::size_t mappedBytes_ = 0;
    std::uint32_t nextSlot_ = 0;
    std::uint64_t nextSequence_ = 1;
};

// A client's read-only view of a ring it was given.
class FrameRingView {
public:
    // Maps the file; throws std::system_error when it cannot, and ProtocolError when the file is
    // smaller than described or not sealed against shrinking.
    FrameRingView(int descriptor, const FrameRingNotice& description);
    ~FrameRingView();
    FrameRingView(const FrameRingView&) = delete;
    FrameRingView& operator=(const FrameRingView&) = delete;

    // Copies the frame of `notice` into `pixels`. False when the notice does not fit the ring or
    // the frame was overwritten before the copy ended.
    bool read(const FrameNotice& notice, std::vector<std::uint8_t>& pixels) const;

private:
    FrameRingNotice description_;
    const std::byte* memory_ = nullptr;
    std::size_t mappedBytes_ = 0;
};

// Bytes of the whole file for a ring; nothing when the sizes overflow.
std::size_t frameRingFileBytes(std::uint32_t slotCount, std::uint64_t slotBytes);

} // namespace vcam::socket
