#include "PallavornCore/Retouch/SkinMaskAsset.hpp"

#include "PallavornCore/Retouch/LibraryBundle.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "Platform/Graphics/PNGCodec.hpp"

#include <algorithm>

namespace pallavorn {

namespace {

std::filesystem::path bundledURL(const std::string& name) {
    const auto bundle = libraryBundle();
    const auto url = bundle ? bundle->urlForResource(name, "png", "Resources") : std::nullopt;
    if (!url) {
        throw RetouchError::shaderLibraryUnavailable(name + ".png resource not found.");
    }
    return *url;
}

BundledImage decodeRGBA(const std::filesystem::path& url) {
    try {
        auto image = graphics::readPNG(url);
        return {image.width, image.height, std::move(image.rgba)};
    } catch (const graphics::ImageError&) {
        throw RetouchError::shaderLibraryUnavailable("Could not decode " + url.filename().string() + ".");
    }
}

} // namespace

BundledImage SkinMaskAsset::loadBundledRGBA(const std::string& name) {
    return decodeRGBA(bundledURL(name));
}

SkinMaskAsset SkinMaskAsset::loadBundled(const std::string& name, int channel) {
    const auto image = loadBundledRGBA(name);
    const auto offset = static_cast<std::size_t>(std::clamp(channel, 0, 3));
    SkinMaskAsset asset{image.width, image.height, {}};
    asset.red.resize(image.rgba.size() / 4);
    for (std::size_t i = 0; i < asset.red.size(); ++i) {
        asset.red[i] = image.rgba[4 * i + offset];
    }
    return asset;
}

} // namespace pallavorn
