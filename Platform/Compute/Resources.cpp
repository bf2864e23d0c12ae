/*
 * Destroys buffers and textures, dropping the host-memory wrapper first. Its unmap and release
 * therefore run while the memory under it is still allocated.
 */
#include "Platform/Compute/Resources.hpp"

#include "Platform/Compute/OpenCL.hpp"

#include <cstdlib>

namespace gpu {

Buffer::~Buffer() {
    memory_.reset();
    std::free(allocation_);
}

Texture::~Texture() {
    hostMemory_.reset();
    if (deviceMemory_ != nullptr) {
        clReleaseMemObject(deviceMemory_);
    }
}

// A pixel-buffer texture answers with its host-pointer buffer, and any other texture with its
// device memory.
_cl_mem* Texture::memory() const {
    return hostMemory_ ? hostMemory_->memory() : deviceMemory_;
}

} // namespace gpu
