/*
 * Chooses an OpenCL device and makes what runs on it: command queues, compiled libraries, kernels
 * wrapped as pipeline states, host-backed buffers and device-only textures. systemDefault makes
 * one device per process: the first GPU found, otherwise the first device of any type. Every
 * object made here holds shared_from_this, so the device, its context and its host queue outlive
 * them all. Buffers hand the separate host queue to their HostMemory. The row-copy library is
 * compiled once per device under a mutex and shared by every queue's RowCopy.
 */
#include "Platform/Compute/Device.hpp"

#include "Platform/Compute/CommandProfile.hpp"
#include "Platform/Compute/CommandQueue.hpp"
#include "Platform/Compute/ComputeError.hpp"
#include "Platform/Compute/Library.hpp"
#include "Platform/Compute/OpenCL.hpp"
#include "Platform/Compute/Resources.hpp"
#include "Platform/Compute/RowCopy.hpp"

#include <cstdlib>
#include <vector>

namespace gpu {

namespace {

// Texture rows are padded to multiples of 64 bytes; a 10-pixel row of 4-byte pixels takes 64.
constexpr std::size_t textureRowAlignment = 64;
// std::aligned_alloc requires the size to be a multiple of the alignment, so buffer allocations
// are rounded up to it.
constexpr std::size_t bufferAlignment = 4096;

std::size_t roundUp(std::size_t value, std::size_t multiple) {
    return (value + multiple - 1) / multiple * multiple;
}

std::string deviceName(cl_device_id device) {
    std::size_t size = 0;
    // The first query returns the size, which includes the terminating null, and the second fills
    // the string. Any failure gives an empty name.
    if (clGetDeviceInfo(device, CL_DEVICE_NAME, 0, nullptr, &size) != CL_SUCCESS || size == 0) {
        return {};
    }
    std::string name(size, '\0');
    clGetDeviceInfo(device, CL_DEVICE_NAME, size, name.data(), nullptr);
    name.resize(name.find('\0'));
    return name;
}

bool isHostProcessor(cl_device_id device) {
    cl_device_type type = 0;
    return clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr) == CL_SUCCESS &&
           (type & CL_DEVICE_TYPE_CPU) != 0;
}

// No devices, or any query failure, gives an empty list.
std::vector<cl_device_id> devicesOfType(cl_platform_id platform, cl_device_type type) {
    cl_uint count = 0;
    if (clGetDeviceIDs(platform, type, 0, nullptr, &count) != CL_SUCCESS || count == 0) {
        return {};
    }
    std::vector<cl_device_id> devices(count);
    clGetDeviceIDs(platform, type, count, devices.data(), nullptr);
    return devices;
}

std::optional<cl_device_id> preferredDevice() {
    cl_uint platformCount = 0;
    if (clGetPlatformIDs(0, nullptr, &platformCount) != CL_SUCCESS || platformCount == 0) {
        return std::nullopt;
    }
    std::vector<cl_platform_id> platforms(platformCount);
    clGetPlatformIDs(platformCount, platforms.data(), nullptr);
    // Every platform is searched for a GPU before any device of another type is taken. Ties go to
    // the first platform and device reported.
    for (const cl_device_type type : {cl_device_type{CL_DEVICE_TYPE_GPU}, cl_device_type{CL_DEVICE_TYPE_ALL}}) {
        for (const auto platform : platforms) {
            const auto devices = devicesOfType(platform, type);
            if (!devices.empty()) {
                return devices.front();
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::shared_ptr<Device> Device::makeDefault() {
    const auto device = preferredDevice();
    if (!device) {
        return nullptr;
    }
    cl_int status = CL_SUCCESS;
    cl_context context = clCreateContext(nullptr, 1, &*device, nullptr, nullptr, &status);
    if (status != CL_SUCCESS) {
        return nullptr;
    }
    // The host queue has no profiling flag. On failure the context is released so nothing leaks.
    cl_command_queue hostQueue = clCreateCommandQueue(context, *device, 0, &status);
    if (status != CL_SUCCESS) {
        clReleaseContext(context);
        return nullptr;
    }
    return std::shared_ptr<Device>(new Device(*device, context, hostQueue, deviceName(*device)));
}

std::shared_ptr<Device> Device::systemDefault() {
    // Made once and never destroyed: drivers tear themselves down at exit in an order of their
    // own, and a context released after that would crash the exit.
    static const auto* device = new std::shared_ptr<Device>(makeDefault());
    return *device;
}

Device::Device(cl_device_id deviceID, cl_context context, cl_command_queue hostQueue, std::string name)
    : deviceID_(deviceID),
      context_(context),
      hostQueue_(hostQueue),
      name_(std::move(name)),
      runsOnHostProcessors_(isHostProcessor(deviceID)) {}

Device::~Device() {
    clReleaseCommandQueue(hostQueue_);
    clReleaseContext(context_);
}

std::shared_ptr<CommandQueue> Device::makeCommandQueue() {
    // Profiling is fixed when the queue is created, so queues made before startCommandProfiling
    // never time their commands.
    const bool profiles = commandProfilingStarted();
    cl_int status = CL_SUCCESS;
    cl_command_queue queue =
        clCreateCommandQueue(context_, deviceID_, profiles ? CL_QUEUE_PROFILING_ENABLE : 0, &status);
    if (status != CL_SUCCESS) {
        return nullptr;
    }
    return std::shared_ptr<CommandQueue>(new CommandQueue(shared_from_this(), queue, profiles));
}

std::shared_ptr<Library> Device::makeLibrary(const std::string& source) {
    const char* text = source.c_str();
    const std::size_t length = source.size();
    cl_int status = CL_SUCCESS;
    cl_program program = clCreateProgramWithSource(context_, 1, &text, &length, &status);
    if (status != CL_SUCCESS) {
        throw ComputeError(status, "The kernel source was refused: " + detail::statusText(status));
    }
    // Empty options and no callback make the build blocking.
    status = clBuildProgram(program, 1, &deviceID_, "", nullptr, nullptr);
    if (status != CL_SUCCESS) {
        // The build log is read in two calls, size and then text. The program is released before
        // throwing, and an empty log falls back to the status text.
        std::size_t logSize = 0;
        clGetProgramBuildInfo(program, deviceID_, CL_PROGRAM_BUILD_LOG, 0, nullptr, &logSize);
        std::string log(logSize, '\0');
        clGetProgramBuildInfo(program, deviceID_, CL_PROGRAM_BUILD_LOG, logSize, log.data(), nullptr);
        log.resize(log.find('\0'));
        clReleaseProgram(program);
        throw ComputeError(status, log.empty() ? "The kernel source did not compile: " + detail::statusText(status)
                                               : log);
    }
    // OpenCL returns the kernel names as one semicolon-separated string, kept whole for the
    // Library.
    std::size_t namesSize = 0;
    clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, 0, nullptr, &namesSize);
    std::string names(namesSize, '\0');
    clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, namesSize, names.data(), nullptr);
    names.resize(names.find('\0'));
    return std::shared_ptr<Library>(new Library(shared_from_this(), program, std::move(names)));
}

cl_program Device::rowCopyProgram() {
    // The lock makes concurrent first calls compile the library only once. If makeLibrary throws,
    // rowCopyLibrary_ stays null and a later call tries again. The stored library keeps the
    // program alive as long as the device.
    const foundation::LockGuard lock(rowCopyMutex_);
    if (!rowCopyLibrary_) {
        rowCopyLibrary_ = makeLibrary(detail::RowCopy::source());
    }
    return rowCopyLibrary_->program();
}

std::shared_ptr<ComputePipelineState> Device::makeComputePipelineState(const Function& function) {
    cl_int status = CL_SUCCESS;
    cl_kernel kernel = clCreateKernel(function.library()->program(), function.name().c_str(), &status);
    if (status != CL_SUCCESS) {
        throw ComputeError(status, "The kernel could not be made: " + detail::statusText(status));
    }
    std::shared_ptr<ComputePipelineState> pipeline(new ComputePipelineState());
    // The pipeline holds its library so the program outlives the kernel made from it.
    pipeline->library_ = function.library();
    pipeline->kernel_ = kernel;
    pipeline->functionName_ = function.name();
    std::size_t width = 1;
    std::size_t maximum = 1;
    cl_uint arguments = 0;
    // The three queries run in turn and stop at the first failure, which is thrown as one error.
    status = clGetKernelWorkGroupInfo(kernel, deviceID_, CL_KERNEL_PREFERRED_WORK_GROUP_SIZE_MULTIPLE, sizeof(width),
                                      &width, nullptr);
    if (status == CL_SUCCESS) {
        status = clGetKernelWorkGroupInfo(kernel, deviceID_, CL_KERNEL_WORK_GROUP_SIZE, sizeof(maximum), &maximum,
                                          nullptr);
    }
    if (status == CL_SUCCESS) {
        status = clGetKernelInfo(kernel, CL_KERNEL_NUM_ARGS, sizeof(arguments), &arguments, nullptr);
    }
    if (status != CL_SUCCESS) {
        throw ComputeError(status, "The kernel's limits could not be read: " + detail::statusText(status));
    }
    // A zero from the driver becomes 1, so both limits are always at least 1.
    pipeline->threadExecutionWidth_ = width == 0 ? 1 : width;
    pipeline->maxTotalThreadsPerThreadgroup_ = maximum == 0 ? 1 : maximum;
    // dispatchThreads compares this count with the number of arguments bound.
    pipeline->argumentCount_ = arguments;
    return pipeline;
}

std::shared_ptr<Buffer> Device::makeBuffer(std::size_t length) {
    if (length == 0) {
        return nullptr;
    }
    std::shared_ptr<Buffer> buffer(new Buffer());
    buffer->device_ = shared_from_this();
    buffer->length_ = length;
    // For example, a length of 5000 allocates 8192 bytes at a 4096-byte boundary, while the
    // HostMemory and length_ keep 5000.
    buffer->allocation_ = std::aligned_alloc(bufferAlignment, roundUp(length, bufferAlignment));
    if (buffer->allocation_ == nullptr) {
        return nullptr;
    }
    buffer->memory_ = std::make_unique<detail::HostMemory>(context_, hostQueue_, buffer->allocation_, length);
    // A HostMemory that failed to make its cl_mem yields a null buffer.
    return buffer->memory_->memory() != nullptr ? buffer : nullptr;
}

std::shared_ptr<Texture> Device::makeTexture(const TextureDescriptor& descriptor) {
    if (descriptor.width <= 0 || descriptor.height <= 0) {
        return nullptr;
    }
    // For example, width 100 with 4-byte pixels gives 400 bytes, padded to 448. A height of 10
    // then allocates 4480 bytes.
    const std::size_t rowBytes =
        roundUp(static_cast<std::size_t>(descriptor.width) * bytesPerPixel(descriptor.pixelFormat), textureRowAlignment);
    cl_int status = CL_SUCCESS;
    // The memory is device-only, with no host pointer; the texture gets no host memory here.
    cl_mem memory = clCreateBuffer(context_, CL_MEM_READ_WRITE, rowBytes * static_cast<std::size_t>(descriptor.height),
                                   nullptr, &status);
    if (status != CL_SUCCESS) {
        return nullptr;
    }
    std::shared_ptr<Texture> texture(new Texture());
    texture->device_ = shared_from_this();
    texture->width_ = descriptor.width;
    texture->height_ = descriptor.height;
    texture->pixelFormat_ = descriptor.pixelFormat;
    texture->bytesPerRow_ = rowBytes;
    texture->usage_ = descriptor.usage;
    texture->deviceMemory_ = memory;
    return texture;
}

} // namespace gpu
