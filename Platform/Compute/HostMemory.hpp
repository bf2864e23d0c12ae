#pragma once

#include <cstddef>

struct _cl_context;
struct _cl_command_queue;
struct _cl_mem;

namespace gpu::detail {

// Host memory that the device reads and writes in place where it shares host memory (an OpenCL
// buffer over the host pointer) and through the driver's copies where it does not. The memory is
// mapped for the host whenever no command buffer uses it; a command buffer unmaps it before its
// commands and maps it again after them, which is the OpenCL rule for host-pointer buffers.
class HostMemory {
public:
    // Null `memory()` when the driver refuses the buffer.
    HostMemory(_cl_context* context, _cl_command_queue* mapQueue, void* host, std::size_t size);
    ~HostMemory();
    HostMemory(const HostMemory&) = delete;
    HostMemory& operator=(const HostMemory&) = delete;

    _cl_mem* memory() const { return memory_; }
    void* host() const { return host_; }
    std::size_t size() const { return size_; }

    // Enqueue on `queue`; both return the OpenCL status.
    int enqueueUnmapForDevice(_cl_command_queue* queue);
    int enqueueMapForHost(_cl_command_queue* queue);

private:
    _cl_mem* memory_ = nullptr;
    _cl_command_queue* mapQueue_;
    void* host_;
    std::size_t size_;
    bool mappedForHost_ = false;
};

} // namespace gpu::detail
