#pragma once

// The OpenCL API as this layer uses it: version 1.2 calls only, so any 1.2 driver serves.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <string>

namespace gpu::detail {

// The symbolic name of an OpenCL status code, e.g. "CL_OUT_OF_RESOURCES (-5)".
std::string statusText(cl_int status);

} // namespace gpu::detail
