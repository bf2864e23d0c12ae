#pragma once

#include <string>

// The renderer's kernel source, "RetouchKernels.cl" of the library bundle (in "Shaders", else at
// the bundle root).
namespace pallavorn::RetouchShaderSource {

// Throws RetouchError::shaderLibraryUnavailable("RetouchKernels.cl resource not found.") when
// the bundle holds no such file; a read error is thrown as it comes.
std::string load();

} // namespace pallavorn::RetouchShaderSource
