// Fuzz driver: a PNG file read as the library reads its image resources.

#include "Platform/Graphics/PNGCodec.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

std::filesystem::path folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/glimsora-fuzz-png-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::abort();
    }
    folder = pattern;
    std::atexit([] { std::filesystem::remove_all(folder); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = folder / "image.png";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
    try {
        const graphics::Image image = graphics::readPNG(path);
        if (image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
            std::abort();
        }
    } catch (const graphics::ImageError&) {
        // Refusing a damaged file is the expected outcome.
    }
    return 0;
}
