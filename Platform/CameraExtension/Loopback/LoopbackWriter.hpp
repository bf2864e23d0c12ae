#pragma once

#include "Platform/CoreVideo/MediaTime.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace vcam::loopback {

// What the loopback device shows: YUYV of an even width, at one frame duration.
struct OutputFormat {
    int width = 0;
    int height = 0;
    video::MediaTime frameDuration;

    // `width` rounded down to even (at least 2), `height` at least 1.
    static OutputFormat make(int width, int height, video::MediaTime frameDuration);
    bool operator==(const OutputFormat&) const = default;
};

// Runs an ioctl, again when a signal interrupts it; false with errno set when it fails.
bool deviceControl(int descriptor, unsigned long request, void* argument);

// Where the loopback transport's frames go: the device node, or a stand-in in tests.
class LoopbackOutput {
public:
    virtual ~LoopbackOutput() = default;

    // The descriptor to wait on for events (POLLPRI), or -1.
    virtual int descriptor() const = 0;
    virtual const OutputFormat& format() const = 0;
    // Shows a BGRA frame; a frame of another size is cut or padded with black at the right and
    // bottom. Throws std::system_error when the device fails (it was removed, say).
    virtual void writeFrame(video::PixelBuffer& bgra) = 0;
    virtual void writeBlack() = 0;
    // Shows the last frame written again (black when there was none, or black was written last).
    virtual void repeatFrame() = 0;
    // Asks for v4l2loopback's client-usage events; false when the module has none (before 0.13).
    virtual bool subscribeToClientUsage() = 0;
    // The newest reader count among the waiting events, if any came.
    virtual std::optional<std::uint32_t> takeClientUsage() = 0;
};

// The one producer of a v4l2loopback node: sets the output format and rate, streams with
// STREAMON(OUTPUT) and mapped buffers (a writer that only write()s leaves the device unusable
// after it exits), and converts BGRA frames into them.
class LoopbackWriter final : public LoopbackOutput {
public:
    // Opens and configures the node and shows a black frame; throws std::system_error.
    LoopbackWriter(const std::filesystem::path& node, const OutputFormat& format);
    ~LoopbackWriter() override;
    LoopbackWriter(const LoopbackWriter&) = delete;
    LoopbackWriter& operator=(const LoopbackWriter&) = delete;

    int descriptor() const override { return descriptor_; }
    const OutputFormat& format() const override { return format_; }
    void writeFrame(video::PixelBuffer& bgra) override;
    void writeBlack() override;
    void repeatFrame() override;
    bool subscribeToClientUsage() override;
    std::optional<std::uint32_t> takeClientUsage() override;

private:
    struct Buffer {
        std::uint8_t* memory = nullptr;
        std::size_t length = 0;
        bool black = false;
    };

    std::size_t nextBuffer();
    void queue(std::size_t index);

    int descriptor_ = -1;
    OutputFormat format_;
    std::size_t bytesPerRow_ = 0;
    std::size_t imageBytes_ = 0;
    std::vector<Buffer> buffers_;
    std::size_t neverQueued_ = 0;
    std::size_t roundRobin_ = 0;
    // The buffer queued last; its memory keeps that image until it is written again.
    std::optional<std::size_t> lastQueued_;
};

} // namespace vcam::loopback
