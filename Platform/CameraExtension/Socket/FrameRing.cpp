#include "Platform/CameraExtension/Socket/FrameRing.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vcam::socket {

namespace {

constexpr std::size_t pageBytes = 4096;
constexpr std::size_t slotHeaderBytes = 64;
// Every ring holds at least three slots: one a reader copies, one being written, one ready.
constexpr std::uint32_t minimumSlotCount = 3;
constexpr std::uint32_t maximumSlotCount = 64;
constexpr int requiredSeals = F_SEAL_SHRINK | F_SEAL_GROW;

std::size_t roundUpToPage(std::uint64_t bytes) {
    return static_cast<std::size_t>((bytes + pageBytes - 1) / pageBytes * pageBytes);
}

std::size_t headerAreaBytes(std::uint32_t slotCount) { return roundUpToPage(slotCount * slotHeaderBytes); }

std::size_t slotOffset(std::uint32_t slotCount, std::uint64_t slotBytes, std::uint32_t slot) {
    return headerAreaBytes(slotCount) + slot * roundUpToPage(slotBytes);
}

std::system_error systemError(const char* what) { return std::system_error(errno, std::generic_category(), what); }

} // namespace

std::size_t frameRingFileBytes(std::uint32_t slotCount, std::uint64_t slotBytes) {
    constexpr std::uint64_t limit = std::uint64_t{1} << 40;
    if (slotCount < minimumSlotCount || slotCount > maximumSlotCount || slotBytes == 0 || slotBytes > limit) {
        return 0;
    }
    return slotOffset(slotCount, slotBytes, slotCount);
}

FrameRing::FrameRing(std::uint32_t slotCount, std::uint64_t slotBytes) : slotCount_(slotCount), slotBytes_(slotBytes) {
    mappedBytes_ = frameRingFileBytes(slotCount, slotBytes);
    if (mappedBytes_ == 0) {
        throw std::system_error(EINVAL, std::generic_category(), "frame ring size");
    }
    descriptor_ = memfd_create("glimsora-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (descriptor_ < 0) {
        throw systemError("memfd_create");
    }
    void* memory = MAP_FAILED;
    if (ftruncate(descriptor_, static_cast<off_t>(mappedBytes_)) != 0 ||
        (memory = mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor_, 0)) == MAP_FAILED ||
        fcntl(descriptor_, F_ADD_SEALS, requiredSeals | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL) != 0) {
        const std::system_error error = systemError("frame ring");
        if (memory != MAP_FAILED) {
            munmap(memory, mappedBytes_);
        }
        close(descriptor_);
        throw error;
    }
    memory_ = static_cast<std::byte*>(memory);
}

FrameRing::~FrameRing() {
    munmap(memory_, mappedBytes_);
    close(descriptor_);
}

FrameNotice FrameRing::write(const video::SampleBuffer& frame) {
    video::PixelBuffer& image = *frame.imageBuffer;
    const std::uint32_t slot = nextSlot_;
    nextSlot_ = (nextSlot_ + 1) % slotCount_;
    const std::uint64_t sequence = nextSequence_++;

    auto* header = reinterpret_cast<std::uint64_t*>(memory_ + slot * slotHeaderBytes);
    __atomic_store_n(header, 0, __ATOMIC_RELAXED);
    std::atomic_thread_fence(std::memory_order_release);
    {
        video::PixelBufferLock lock(image, video::LockFlags::readOnly);
        std::memcpy(memory_ + slotOffset(slotCount_, slotBytes_, slot), lock.data(), image.dataSize());
    }
    __atomic_store_n(header, sequence, __ATOMIC_RELEASE);

    FrameNotice notice;
    notice.slot = slot;
    notice.sequence = sequence;
    notice.size = image.dataSize();
    notice.bytesPerRow = static_cast<std::uint32_t>(image.bytesPerRow());
    notice.pixelFormat = image.pixelFormat();
    notice.width = image.width();
    notice.height = image.height();
    notice.timeStamp = frame.presentationTimeStamp;
    notice.duration = frame.duration;
    return notice;
}

FrameRingView::FrameRingView(int descriptor, const FrameRingNotice& description) : description_(description) {
    mappedBytes_ = frameRingFileBytes(description.slotCount, description.slotBytes);
    if (mappedBytes_ == 0) {
        throw ProtocolError("frame ring of " + std::to_string(description.slotCount) + " slots of " +
                            std::to_string(description.slotBytes) + " bytes");
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        throw systemError("fstat frame ring");
    }
    const int seals = fcntl(descriptor, F_GET_SEALS);
    if (static_cast<std::uint64_t>(status.st_size) < mappedBytes_ || seals < 0 ||
        (seals & requiredSeals) != requiredSeals) {
        throw ProtocolError("frame ring file is too small or not sealed");
    }
    void* memory = mmap(nullptr, mappedBytes_, PROT_READ, MAP_SHARED, descriptor, 0);
    if (memory == MAP_FAILED) {
        throw systemError("mmap frame ring");
    }
    memory_ = static_cast<const std::byte*>(memory);
}

FrameRingView::~FrameRingView() { munmap(const_cast<std::byte*>(memory_), mappedBytes_); }

bool FrameRingView::read(const FrameNotice& notice, std::vector<std::uint8_t>& pixels) const {
    if (notice.slot >= description_.slotCount || notice.size > description_.slotBytes || notice.sequence == 0) {
        return false;
    }
    const auto* header = reinterpret_cast<const std::uint64_t*>(memory_ + notice.slot * slotHeaderBytes);
    if (__atomic_load_n(header, __ATOMIC_ACQUIRE) != notice.sequence) {
        return false;
    }
    pixels.resize(static_cast<std::size_t>(notice.size));
    std::memcpy(pixels.data(), memory_ + slotOffset(description_.slotCount, description_.slotBytes, notice.slot),
                pixels.size());
    std::atomic_thread_fence(std::memory_order_acquire);
    return __atomic_load_n(header, __ATOMIC_RELAXED) == notice.sequence;
}

} // namespace vcam::socket
