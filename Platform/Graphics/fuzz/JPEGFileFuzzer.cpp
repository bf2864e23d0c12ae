// Fuzz driver: a JPEG file read as the synthetic camera reads its photo.

#include "Platform/Graphics/JPEGDecoder.hpp"
#include "tools/FuzzReplay/FuzzInputFile.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = fuzzing::scratchFolder() / "photo.jpg";
    fuzzing::writeInput(path, data, size);
    try {
        const graphics::Image image = graphics::readJPEG(path);
        if (image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
            std::abort();
        }
    } catch (const graphics::ImageError&) {
        // Refusing a damaged file is the expected outcome.
    }
    return 0;
}
