/*
 * Encodes compute dispatches and blit copies into a CommandBuffer as deferred closures that run
 * only when the buffer commits. Each encoder checks its bindings and sizes while encoding;
 * anything refused becomes a failure command through recordFailure, so the error surfaces at
 * commit instead of being thrown here. An accepted command registers each resource's host memory
 * and owner with the command buffer through useHostMemory. It then records a lambda that captures
 * shared pointers to everything it touches and sets kernel arguments or enqueues the row-copy
 * kernels when commit hands it the queue.
 */
#include "Platform/Compute/CommandEncoders.hpp"

#include "Platform/Compute/CommandQueue.hpp"
#include "Platform/Compute/ComputeError.hpp"
#include "Platform/Compute/Library.hpp"
#include "Platform/Compute/OpenCL.hpp"
#include "Platform/Compute/Resources.hpp"
#include "Platform/Compute/RowCopy.hpp"

#include <string>

namespace gpu {

namespace {

// The record that follows a texture's pixels among a kernel's arguments.
struct TextureInfo {
    cl_uint width;
    cl_uint height;
    cl_uint rowPitch; // in pixels
    // textureInfo always fills this with 0, so the record stays four cl_uints.
    cl_uint reserved;
};

// The row pitch is bytesPerRow divided by the pixel size. For example, a texture 100 pixels wide
// with 4-byte pixels has its 400-byte rows padded to 448 by Device::makeTexture, so rowPitch is
// 112.
TextureInfo textureInfo(const Texture& texture) {
    return {static_cast<cl_uint>(texture.width()), static_cast<cl_uint>(texture.height()),
            static_cast<cl_uint>(texture.bytesPerRow() / bytesPerPixel(texture.pixelFormat())), 0};
}

// For example, roundUp(100, 16) is 115 / 16 = 7, times 16 = 112. The multiple must not be zero;
// dispatchThreads clamps its group sizes to at least 1 first.
std::size_t roundUp(std::size_t value, std::size_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

// True when the keys run 0, 1, 2, ... without gaps.
template <typename Map>
bool isDense(const Map& bindings) {
    // A std::map yields its keys in ascending order, so comparing each key against a running
    // counter finds any gap. Keys {0, 2} fail at the second key, and an empty map counts as dense.
    std::size_t expected = 0;
    for (const auto& binding : bindings) {
        if (binding.first != expected++) {
            return false;
        }
    }
    return true;
}

// This label is the command-profile key for blits, so every copy of the same width and height
// shares one entry whatever its kind, for example "copy 640x480". Depth is left out.
std::string copyLabel(Size size) {
    return "copy " + std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Copies always start at (0, 0), so only the extent is compared. Depth must be exactly 1, and a
// zero width or height still fits.
bool fits(const Texture& texture, Size size) {
    return size.width <= static_cast<std::size_t>(texture.width()) &&
           size.height <= static_cast<std::size_t>(texture.height()) && size.depth == 1;
}

} // namespace

// Different kernels take different arguments, so every texture and buffer binding is dropped and
// must be set again after the pipeline changes.
void ComputeCommandEncoder::setComputePipelineState(std::shared_ptr<ComputePipelineState> pipeline) {
    pipeline_ = std::move(pipeline);
    textures_.clear();
    buffers_.clear();
}

// Binding an index again replaces the earlier texture. A null texture is accepted here and refused
// only at dispatch.
void ComputeCommandEncoder::setTexture(std::shared_ptr<Texture> texture, std::size_t index) {
    textures_[index] = std::move(texture);
}

void ComputeCommandEncoder::setBuffer(std::shared_ptr<Buffer> buffer, std::size_t index) {
    buffers_[index] = std::move(buffer);
}

// The bytes are copied now, so the caller may reuse its memory as soon as this returns. The copy
// shares the map with setBuffer and replaces any buffer bound at that index.
void ComputeCommandEncoder::setBytes(const void* bytes, std::size_t length, std::size_t index) {
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    buffers_[index] = std::vector<std::uint8_t>(first, first + length);
}

void ComputeCommandEncoder::dispatchThreads(Size threadsPerGrid, Size threadsPerThreadgroup, Origin origin) {
    if (!pipeline_) {
        commandBuffer_.recordFailure("A dispatch without a kernel", CL_INVALID_KERNEL);
        return;
    }
    const std::string description = "The kernel " + pipeline_->functionName();
    // Each texture takes two kernel arguments (its memory and its TextureInfo), while each buffer
    // or inline value takes one. For example, 2 textures and 3 buffers bind 7 arguments, and 7
    // must equal the kernel's argument count.
    const std::size_t argumentCount = textures_.size() * 2 + buffers_.size();
    if (!isDense(textures_) || !isDense(buffers_) || argumentCount != pipeline_->argumentCount()) {
        commandBuffer_.recordFailure(description + " (" + std::to_string(argumentCount) + " arguments bound, " +
                                         std::to_string(pipeline_->argumentCount()) + " expected)",
                                     CL_INVALID_KERNEL_ARGS);
        return;
    }
    // Null entries are checked here because the map accepts them. A texture's hostMemory pointer
    // goes in as is; useHostMemory skips a null one, and the lambda's own copy of the map keeps
    // the texture alive.
    for (const auto& [index, texture] : textures_) {
        if (!texture) {
            commandBuffer_.recordFailure(description + " (texture " + std::to_string(index) + " is null)",
                                         CL_INVALID_MEM_OBJECT);
            return;
        }
        commandBuffer_.useHostMemory(texture->hostMemory(), texture);
    }
    // Inline bytes have no memory to hand over, so only Buffer bindings are registered.
    for (const auto& [index, binding] : buffers_) {
        if (const auto* buffer = std::get_if<std::shared_ptr<Buffer>>(&binding)) {
            if (!*buffer) {
                commandBuffer_.recordFailure(description + " (buffer " + std::to_string(index) + " is null)",
                                             CL_INVALID_MEM_OBJECT);
                return;
            }
            commandBuffer_.useHostMemory(&(*buffer)->hostMemory(), *buffer);
        }
    }
    // A zero group dimension becomes 1, which keeps roundUp from dividing by zero. Only width and
    // height are used, because the dispatch is two-dimensional and depth is ignored.
    const std::size_t groupWidth = std::max<std::size_t>(threadsPerThreadgroup.width, 1);
    const std::size_t groupHeight = std::max<std::size_t>(threadsPerThreadgroup.height, 1);
    // For example, a 100x50 grid in 16x16 groups becomes a 112x64 global range. The kernel must
    // skip the extra 12 columns and 14 rows.
    const std::size_t global[2] = {roundUp(threadsPerGrid.width, groupWidth), roundUp(threadsPerGrid.height, groupHeight)};
    const std::size_t local[2] = {groupWidth, groupHeight};
    // Passed as the global work offset, so the first thread's global id is (origin.x, origin.y).
    const std::size_t offset[2] = {origin.x, origin.y};
    // After rounding, a dimension is zero only if the grid's own dimension was zero. Nothing is
    // recorded in that case, not even a failure.
    if (global[0] == 0 || global[1] == 0) {
        return; // an empty grid runs nothing
    }
    // The lambda captures copies of the pipeline pointer and both maps, so later set calls on this
    // encoder do not change the recorded command. The kernel's arguments are set on the shared
    // kernel object only at commit, immediately before its enqueue.
    commandBuffer_.record(description, pipeline_->functionName(),
                          [pipeline = pipeline_, textures = textures_, buffers = buffers_, global, local,
                           offset](cl_command_queue queue, cl_event* event) -> int {
        cl_kernel kernel = pipeline->kernel();
        // Argument indices follow map order: textures by ascending index, two arguments each, then
        // buffers and inline values. This must match the order of the kernel's parameters.
        cl_uint argument = 0;
        for (const auto& entry : textures) {
            cl_mem memory = entry.second->memory();
            const TextureInfo info = textureInfo(*entry.second);
            // The first failing status is returned without enqueuing, and commit records it as the
            // buffer's error.
            if (const cl_int status = clSetKernelArg(kernel, argument++, sizeof(memory), &memory); status != CL_SUCCESS) {
                return status;
            }
            if (const cl_int status = clSetKernelArg(kernel, argument++, sizeof(info), &info); status != CL_SUCCESS) {
                return status;
            }
        }
        for (const auto& entry : buffers) {
            cl_int status = CL_SUCCESS;
            if (const auto* buffer = std::get_if<std::shared_ptr<Buffer>>(&entry.second)) {
                // A buffer reaches the kernel as the cl_mem of its host memory, the same object
                // that commit unmaps for the device.
                cl_mem memory = (*buffer)->hostMemory().memory();
                status = clSetKernelArg(kernel, argument++, sizeof(memory), &memory);
            } else {
                const auto& bytes = std::get<std::vector<std::uint8_t>>(entry.second);
                // Inline bytes are passed by value with their own length, which must equal the
                // size of the kernel's parameter or OpenCL refuses the argument.
                status = clSetKernelArg(kernel, argument++, bytes.size(), bytes.data());
            }
            if (status != CL_SUCCESS) {
                return status;
            }
        }
        // The event pointer is non-null only when the queue profiles, so only then does the
        // dispatch get timed.
        return clEnqueueNDRangeKernel(queue, kernel, 2, offset, global, local, 0, nullptr, event);
    });
}

void BlitCommandEncoder::copy(const std::shared_ptr<Texture>& source, const std::shared_ptr<Texture>& destination,
                              Size size) {
    // Both textures must be non-null, have equal pixel sizes, and each hold the whole extent. Any
    // failure becomes one recorded failure command.
    if (!source || !destination || bytesPerPixel(source->pixelFormat()) != bytesPerPixel(destination->pixelFormat()) ||
        !fits(*source, size) || !fits(*destination, size)) {
        commandBuffer_.recordFailure("A texture copy between unsuited textures", CL_INVALID_VALUE);
        return;
    }
    // A valid but empty copy records nothing.
    if (size.width == 0 || size.height == 0) {
        return;
    }
    commandBuffer_.useHostMemory(source->hostMemory(), source);
    commandBuffer_.useHostMemory(destination->hostMemory(), destination);
    // Each row is width times pixel size in bytes, and each side keeps its own padded pitch. The
    // cl_mem handles are looked up only at commit through the captured shared pointers.
    recordCopy("A texture copy", size, [source, destination] { return std::pair(source->memory(), destination->memory()); },
               {size.width * bytesPerPixel(source->pixelFormat()), size.height, source->bytesPerRow(),
                destination->bytesPerRow()});
}

void BlitCommandEncoder::copy(const std::shared_ptr<Buffer>& source, std::size_t sourceBytesPerRow,
                              const std::shared_ptr<Texture>& destination, Size size) {
    // The ternary avoids dereferencing a null destination before the check below. The last row
    // starts at pitch times (height - 1) and needs rowBytes more. For example, 10x4 pixels of 4
    // bytes with a 64-byte pitch need 64 * 3 + 40 = 232 bytes of buffer.
    const std::size_t rowBytes = destination ? size.width * bytesPerPixel(destination->pixelFormat()) : 0;
    if (!source || !destination || !fits(*destination, size) || sourceBytesPerRow < rowBytes ||
        (size.height > 0 && sourceBytesPerRow * (size.height - 1) + rowBytes > source->length())) {
        commandBuffer_.recordFailure("A buffer-to-texture copy out of bounds", CL_INVALID_VALUE);
        return;
    }
    // The bounds check passes for a zero height, and this return then records nothing.
    if (size.width == 0 || size.height == 0) {
        return;
    }
    commandBuffer_.useHostMemory(&source->hostMemory(), source);
    commandBuffer_.useHostMemory(destination->hostMemory(), destination);
    recordCopy("A buffer-to-texture copy", size,
               [source, destination] { return std::pair(source->hostMemory().memory(), destination->memory()); },
               {rowBytes, size.height, sourceBytesPerRow, destination->bytesPerRow()});
}

void BlitCommandEncoder::copy(const std::shared_ptr<Texture>& source, const std::shared_ptr<Buffer>& destination,
                              std::size_t destinationBytesPerRow, Size size) {
    // The same bounds rule as the buffer-to-texture copy, applied to the destination buffer's
    // length.
    const std::size_t rowBytes = source ? size.width * bytesPerPixel(source->pixelFormat()) : 0;
    if (!source || !destination || !fits(*source, size) || destinationBytesPerRow < rowBytes ||
        (size.height > 0 && destinationBytesPerRow * (size.height - 1) + rowBytes > destination->length())) {
        commandBuffer_.recordFailure("A texture-to-buffer copy out of bounds", CL_INVALID_VALUE);
        return;
    }
    if (size.width == 0 || size.height == 0) {
        return;
    }
    commandBuffer_.useHostMemory(source->hostMemory(), source);
    commandBuffer_.useHostMemory(&destination->hostMemory(), destination);
    recordCopy("A texture-to-buffer copy", size,
               [source, destination] { return std::pair(source->memory(), destination->hostMemory().memory()); },
               {rowBytes, size.height, source->bytesPerRow(), destinationBytesPerRow});
}

void BlitCommandEncoder::recordCopy(const std::string& description, Size size, Memories memories, RowSpan span) {
    detail::RowCopy* rowCopy = nullptr;
    try {
        // rowCopy may compile the row-copy program on first use and throw ComputeError. The throw
        // is turned into a failure command here, so encoding never throws. The raw pointer stays
        // valid because the command buffer holds the queue that owns the RowCopy.
        rowCopy = &commandBuffer_.queue_->rowCopy();
    } catch (const ComputeError& error) {
        commandBuffer_.recordFailure(description + " (" + error.what() + ")", error.status());
        return;
    }
    // The size label groups this copy with all copies of the same extent in the command profile.
    commandBuffer_.record(description, copyLabel(size),
                          [rowCopy, memories = std::move(memories), span](cl_command_queue queue, cl_event* event) {
                              // Resolved at commit time, while the captured shared pointers still
                              // hold both resources.
                              const auto [source, destination] = memories();
                              return rowCopy->enqueue(queue, event, source, span.sourcePitch, destination,
                                                      span.destinationPitch, span.rowBytes, span.rows);
                          });
}

} // namespace gpu
