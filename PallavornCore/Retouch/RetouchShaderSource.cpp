#include "PallavornCore/Retouch/RetouchShaderSource.hpp"

#include "PallavornCore/Retouch/LibraryBundle.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "Platform/Foundation/FileIO.hpp"

namespace pallavorn::RetouchShaderSource {

std::string load() {
    const auto bundle = libraryBundle();
    const auto url = bundle ? bundle->urlForResource("RetouchKernels", "cl", "Shaders") : std::nullopt;
    if (!url) {
        throw RetouchError::shaderLibraryUnavailable("RetouchKernels.cl resource not found.");
    }
    return foundation::readFile(*url);
}

} // namespace pallavorn::RetouchShaderSource
