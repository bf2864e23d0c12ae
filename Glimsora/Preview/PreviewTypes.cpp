/*
 * Implements the preview's error text and the shared pixel storage of PreviewImage.
 */
#include "Glimsora/Preview/PreviewTypes.hpp"

namespace glimsora {

const char* PreviewError::what() const noexcept {
    switch (case_) {
    case Case::cameraPermissionRequired: return "Camera permission is required for preview.";
    }
    return "Preview error.";
}

// Rethrows the error to read its message; an error not derived from std::exception gets a fixed
// text.
std::string describeError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "Unknown error.";
    }
}

// The pixels move into one shared immutable vector, so copies of the image share them.
PreviewImage::PreviewImage(int width, int height, std::size_t bytesPerRow, std::vector<std::uint8_t> pixels)
    : width_(width),
      height_(height),
      bytesPerRow_(bytesPerRow),
      pixels_(std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels))) {}

} // namespace glimsora
