#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

struct _cl_program;
struct _cl_kernel;

namespace gpu {

class Device;

class Library;

// A kernel of a library, by name.
class Function {
public:
    const std::string& name() const { return name_; }
    const std::shared_ptr<const Library>& library() const { return library_; }

private:
    friend class Library;
    Function(std::string name, std::shared_ptr<const Library> library)
        : name_(std::move(name)), library_(std::move(library)) {}

    std::string name_;
    std::shared_ptr<const Library> library_;
};

// Kernel source compiled for a device.
class Library : public std::enable_shared_from_this<Library> {
public:
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The kernel of that name, or nothing when the source defines none.
    std::optional<Function> makeFunction(const std::string& name) const;

    _cl_program* program() const { return program_; }

private:
    friend class Device;
    Library(std::shared_ptr<Device> device, _cl_program* program, std::string kernelNames);

    std::shared_ptr<Device> device_;
    _cl_program* program_;
    std::string kernelNames_; // ";"-separated, as the driver lists them
};

// A kernel ready to dispatch, with the threadgroup limits the driver gives it.
class ComputePipelineState {
public:
    ~ComputePipelineState();
    ComputePipelineState(const ComputePipelineState&) = delete;
    ComputePipelineState& operator=(const ComputePipelineState&) = delete;

    const std::string& functionName() const { return functionName_; }
    // The width in threads that the device runs together.
    std::size_t threadExecutionWidth() const { return threadExecutionWidth_; }
    std::size_t maxTotalThreadsPerThreadgroup() const { return maxTotalThreadsPerThreadgroup_; }
    // The number of kernel arguments.
    unsigned argumentCount() const { return argumentCount_; }

    _cl_kernel* kernel() const { return kernel_; }

private:
    friend class Device;
    ComputePipelineState() = default;

    std::shared_ptr<const Library> library_;
    _cl_kernel* kernel_ = nullptr;
    std::string functionName_;
    std::size_t threadExecutionWidth_ = 1;
    std::size_t maxTotalThreadsPerThreadgroup_ = 1;
    unsigned argumentCount_ = 0;
};

} // namespace gpu
