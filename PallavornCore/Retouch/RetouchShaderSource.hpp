#pragma once

#include <string>

// The renderer's kernel source: "RetouchKernels.cl" of the library bundle (the shared types and
// helpers and the passes of the face crop), then "RetouchFrameKernels.cl" (the passes of whole
// frames), each in "Shaders", else at the bundle root; built together as one source.
namespace pallavorn::RetouchShaderSource {

// Throws RetouchError::shaderLibraryUnavailable("<file> resource not found.") for the first file
// that the bundle does not hold; a read error is thrown as it comes.
std::string load();

} // namespace pallavorn::RetouchShaderSource
