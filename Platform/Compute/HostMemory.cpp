/*
 * Wraps memory the caller owns in an OpenCL buffer over that host pointer, and tracks whether the
 * buffer is mapped for the host. The constructor creates the buffer and maps it at once, so a
 * working object starts host-mapped. Device work must be bracketed by enqueueUnmapForDevice before
 * it and enqueueMapForHost after it. The destructor unmaps a still-mapped buffer before releasing
 * it.
 */
#include "Platform/Compute/HostMemory.hpp"

#include "Platform/Compute/OpenCL.hpp"

namespace gpu::detail {

HostMemory::HostMemory(cl_context context, cl_command_queue mapQueue, void* host, std::size_t size)
    : mapQueue_(mapQueue), host_(host), size_(size) {
    cl_int status = CL_SUCCESS;
    // CL_MEM_USE_HOST_PTR makes `host` the buffer's storage; nothing here allocates or frees that
    // memory.
    memory_ = clCreateBuffer(context, CL_MEM_READ_WRITE | CL_MEM_USE_HOST_PTR, size, host, &status);
    if (status != CL_SUCCESS) {
        memory_ = nullptr;
        return;
    }
    // The map is enqueued without blocking, so clFinish waits for it. If either step fails, the
    // buffer is released and memory() reports null.
    if (enqueueMapForHost(mapQueue_) != CL_SUCCESS || clFinish(mapQueue_) != CL_SUCCESS) {
        clReleaseMemObject(memory_);
        memory_ = nullptr;
    }
}

HostMemory::~HostMemory() {
    if (memory_ == nullptr) {
        return;
    }
    // An object is released unmapped, after every command that uses it.
    if (mappedForHost_ && enqueueUnmapForDevice(mapQueue_) == CL_SUCCESS) {
        clFinish(mapQueue_);
    }
    clReleaseMemObject(memory_);
}

int HostMemory::enqueueUnmapForDevice(cl_command_queue queue) {
    if (!mappedForHost_) {
        return CL_SUCCESS;
    }
    // If the unmap fails, the flag stays set, so a later call tries again.
    const cl_int status = clEnqueueUnmapMemObject(queue, memory_, host_, 0, nullptr, nullptr);
    if (status == CL_SUCCESS) {
        mappedForHost_ = false;
    }
    return status;
}

int HostMemory::enqueueMapForHost(cl_command_queue queue) {
    // An already-mapped object returns success without a second map, so each map pairs with one
    // unmap.
    if (mappedForHost_) {
        return CL_SUCCESS;
    }
    cl_int status = CL_SUCCESS;
    // A host-pointer buffer maps at its host pointer, so the host keeps using `host_`.
    clEnqueueMapBuffer(queue, memory_, CL_FALSE, CL_MAP_READ | CL_MAP_WRITE, 0, size_, 0, nullptr, nullptr, &status);
    if (status == CL_SUCCESS) {
        mappedForHost_ = true;
    }
    return status;
}

} // namespace gpu::detail
