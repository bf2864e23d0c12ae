#pragma once

#include "Platform/Compute/PixelFormat.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct _cl_mem;

namespace gpu {

class Buffer;
class CommandBuffer;
class ComputePipelineState;
class Texture;

// Where a dispatch's grid starts.
struct Origin {
    std::size_t x = 0;
    std::size_t y = 0;
};

// Encodes kernel dispatches into a command buffer. Setting a kernel clears the bindings; they
// then stay set from one dispatch to the next. A kernel's arguments are its bindings in this order: every texture by index (each as
// pixels and `TextureInfo`, see Texture), then every buffer and inline value by index (a buffer
// as a global pointer, inline bytes by value). Indices of each kind must run from 0 without gaps.
class ComputeCommandEncoder {
public:
    void setComputePipelineState(std::shared_ptr<ComputePipelineState> pipeline);
    void setTexture(std::shared_ptr<Texture> texture, std::size_t index);
    void setBuffer(std::shared_ptr<Buffer> buffer, std::size_t index);
    void setBytes(const void* bytes, std::size_t length, std::size_t index);

    // Runs one thread per grid point in threadgroups of the given size. The grid is rounded up
    // to whole threadgroups, so a kernel returns early for points outside its output. With an
    // origin, the grid starts there: thread ids run from the origin on.
    void dispatchThreads(Size threadsPerGrid, Size threadsPerThreadgroup, Origin origin = {});

private:
    friend class CommandBuffer;
    explicit ComputeCommandEncoder(CommandBuffer& commandBuffer) : commandBuffer_(commandBuffer) {}

    using BufferBinding = std::variant<std::shared_ptr<Buffer>, std::vector<std::uint8_t>>;

    CommandBuffer& commandBuffer_;
    std::shared_ptr<ComputePipelineState> pipeline_;
    std::map<std::size_t, std::shared_ptr<Texture>> textures_;
    std::map<std::size_t, BufferBinding> buffers_;
};

// Encodes copies between textures and buffers, from origin (0, 0) to origin (0, 0). The copies
// run as the layer's own kernels (see RowCopy).
class BlitCommandEncoder {
public:
    // `size` pixels of the source into the destination; both must have the same pixel size.
    void copy(const std::shared_ptr<Texture>& source, const std::shared_ptr<Texture>& destination, Size size);
    // Rows of `sourceBytesPerRow` bytes from the buffer into the texture.
    void copy(const std::shared_ptr<Buffer>& source, std::size_t sourceBytesPerRow,
              const std::shared_ptr<Texture>& destination, Size size);
    // The texture into the buffer, rows `destinationBytesPerRow` bytes apart.
    void copy(const std::shared_ptr<Texture>& source, const std::shared_ptr<Buffer>& destination,
              std::size_t destinationBytesPerRow, Size size);

private:
    friend class CommandBuffer;
    explicit BlitCommandEncoder(CommandBuffer& commandBuffer) : commandBuffer_(commandBuffer) {}

    // The source's and the destination's memory; the function keeps both alive.
    using Memories = std::function<std::pair<_cl_mem*, _cl_mem*>()>;
    // Rows of bytes to copy, with each side's distance from row to row.
    struct RowSpan {
        std::size_t rowBytes;
        std::size_t rows;
        std::size_t sourcePitch;
        std::size_t destinationPitch;
    };
    void recordCopy(const std::string& description, Size size, Memories memories, RowSpan span);

    CommandBuffer& commandBuffer_;
};

} // namespace gpu
