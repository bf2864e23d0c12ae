/*
 * Holds a compiled OpenCL program and hands out Functions for the kernel names it lists. Each
 * Function holds a shared reference to its Library, which keeps the program alive. A pipeline
 * state releases its kernel only when one was made.
 */
#include "Platform/Compute/Library.hpp"

#include "Platform/Compute/OpenCL.hpp"

#include <sstream>

namespace gpu {

Library::Library(std::shared_ptr<Device> device, cl_program program, std::string kernelNames)
    : device_(std::move(device)), program_(program), kernelNames_(std::move(kernelNames)) {}

Library::~Library() {
    clReleaseProgram(program_);
}

std::optional<Function> Library::makeFunction(const std::string& name) const {
    std::stringstream names(kernelNames_);
    std::string candidate;
    // The match is on whole entries only: "fill" finds nothing in "fillRamp;addTextures".
    while (std::getline(names, candidate, ';')) {
        if (candidate == name) {
            return Function(name, shared_from_this());
        }
    }
    return std::nullopt;
}

ComputePipelineState::~ComputePipelineState() {
    if (kernel_ != nullptr) {
        clReleaseKernel(kernel_);
    }
}

} // namespace gpu
