#pragma once

#include "Platform/Compute/PixelFormat.hpp"
#include "Platform/Foundation/Mutex.hpp"

#include <cstddef>
#include <memory>
#include <string>

struct _cl_context;
struct _cl_device_id;
struct _cl_command_queue;
struct _cl_program;

namespace gpu {

class Buffer;
class CommandQueue;
class ComputePipelineState;
class Function;
class Library;
class Texture;

// One OpenCL device with its context. Everything made from it keeps it alive.
class Device : public std::enable_shared_from_this<Device> {
public:
    // The process's one default device: the first GPU of the installed OpenCL drivers, else their
    // first device of any kind (PoCL's CPU device here). Null when no driver offers a device.
    static std::shared_ptr<Device> systemDefault();

    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& name() const { return name_; }
    // True for a device that runs kernels on the host's own processors (PoCL's CPU device): it runs
    // a work group's items one after another on one thread.
    bool runsOnHostProcessors() const { return runsOnHostProcessors_; }

    // Null when the driver makes no queue.
    std::shared_ptr<CommandQueue> makeCommandQueue();

    // Compiles kernel source (OpenCL C 1.2) without options. Throws ComputeError carrying the
    // compiler's log when the source does not compile.
    std::shared_ptr<Library> makeLibrary(const std::string& source);

    // Throws ComputeError when the driver cannot make the kernel.
    std::shared_ptr<ComputePipelineState> makeComputePipelineState(const Function& function);

    // CPU-writable memory of `length` bytes; null when it cannot be made.
    std::shared_ptr<Buffer> makeBuffer(std::size_t length);

    // A texture in device memory, rows aligned to 64 bytes; null when it cannot be made. Its
    // content is undefined until written.
    std::shared_ptr<Texture> makeTexture(const TextureDescriptor& descriptor);

    // For the layer's own objects.
    _cl_context* context() const { return context_; }
    _cl_device_id* deviceID() const { return deviceID_; }
    // A queue for mapping host memory outside command buffers.
    _cl_command_queue* hostQueue() const { return hostQueue_; }
    // The program of the layer's row-copy kernels (see RowCopy), compiled on first use; throws
    // ComputeError when it does not compile.
    _cl_program* rowCopyProgram();

private:
    static std::shared_ptr<Device> makeDefault();
    Device(_cl_device_id* deviceID, _cl_context* context, _cl_command_queue* hostQueue, std::string name);

    _cl_device_id* deviceID_;
    _cl_context* context_;
    _cl_command_queue* hostQueue_;
    std::string name_;
    bool runsOnHostProcessors_;
    foundation::Mutex rowCopyMutex_;
    std::shared_ptr<Library> rowCopyLibrary_ GLIMSORA_GUARDED_BY(rowCopyMutex_);
};

} // namespace gpu
