#include "PallavornCore/Retouch/RetouchShaderSource.hpp"

#include "PallavornCore/Retouch/LibraryBundle.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "Platform/Foundation/FileIO.hpp"

#include <array>

namespace pallavorn::RetouchShaderSource {

namespace {

// In the order they are built: each file uses what the ones before it define.
constexpr std::array sourceFiles{"RetouchKernels", "RetouchFrameKernels"};

} // namespace

std::string load() {
    const auto bundle = libraryBundle();
    std::string source;
    for (const char* name : sourceFiles) {
        const auto url = bundle ? bundle->urlForResource(name, "cl", "Shaders") : std::nullopt;
        if (!url) {
            throw RetouchError::shaderLibraryUnavailable(std::string(name) + ".cl resource not found.");
        }
        source += foundation::readFile(*url);
        source += '\n';
    }
    return source;
}

} // namespace pallavorn::RetouchShaderSource
