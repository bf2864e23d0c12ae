/*
 * Lists the benchmark's portraits, fetches any missing ones into the cache, decodes them, fits
 * each into a grey camera-sized frame and derives the relit or stained variants. `evaluationSet`
 * only builds paths, so `fetchMissing` has to run before `readPhoto` opens them. `cameraFrame`
 * comes next, and `makeVariant` then works on its result; the teeth mask it takes is read at that
 * frame's coordinates. Channel arithmetic everywhere ends in `toByte`, so results saturate at 0
 * and 255.
 */
#include "bench/RetouchQuality/PortraitSet.hpp"

#include "Platform/Graphics/JPEGDecoder.hpp"
#include "Platform/Graphics/PNGCodec.hpp"
#include "Platform/Graphics/TestImages.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace portraits {

namespace {

// Where scripts/fetch-portraits puts the photos.
std::filesystem::path cacheFolder() {
    // A set but empty GLIMSORA_CACHE_DIR is ignored and falls through to HOME.
    if (const char* cache = std::getenv("GLIMSORA_CACHE_DIR"); cache && *cache) {
        return std::filesystem::path(cache) / "portraits";
    }
    const char* home = std::getenv("HOME");
    // Without HOME the result is the relative path ".cache/glimsora/portraits", resolved against
    // the working directory.
    return std::filesystem::path(home ? home : "") / ".cache/glimsora/portraits";
}

std::uint8_t toByte(float value) {
    // Rounds to the nearest level, then clamps, so 255.6 gives 255 and -3 gives 0 rather than
    // wrapping.
    return std::uint8_t(std::clamp(std::lround(value), 0L, 255L));
}

// Each channel scaled by its gain, in linear light (the frame is sRGB-encoded, gamma 2.2 here).
graphics::Image relight(const graphics::Image& frame, float red, float green, float blue) {
    auto result = frame;
    const float gains[3] = {red, green, blue};
    for (std::size_t i = 0; i < result.rgba.size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c) {
            // Alpha is skipped. Example: level 128 at gain 0.5 gives 0.502^2.2 ≈ 0.22, halved to
            // 0.11, re-encoded 0.11^(1/2.2) ≈ 0.366, so 93.
            const float linear = std::pow(frame.rgba[i + c] / 255.0f, 2.2f) * gains[c];
            // The min keeps gains above 1 from pushing a channel past white before re-encoding.
            result.rgba[i + c] = toByte(255.0f * std::pow(std::min(linear, 1.0f), 1 / 2.2f));
        }
    }
    return result;
}

// Teeth stained yellow: blue falls, green a little, as the enamel of a smoker or coffee drinker
// looks.
graphics::Image yellowTeeth(const graphics::Image& frame, const quality::Mask& teeth) {
    auto result = frame;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            if (!teeth.at(x, y)) {
                continue;
            }
            auto* p = result.pixel(x, y);
            // Example: a grey (230, 230, 230) tooth pixel becomes (230, 221, 179).
            p[1] = toByte(p[1] * 0.96f);
            p[2] = toByte(p[2] * 0.78f);
        }
    }
    return result;
}

} // namespace

std::vector<Entry> evaluationSet() {
    const auto folder = cacheFolder();
    return {
        {"grace-hopper", graphics::graceHopperPhotoPath},
        {"audrey", folder / "audrey.jpg"},
        {"bieber", folder / "bieber_small.jpg"},
        {"chuck", folder / "chuck_crop.jpg"},
        {"clooney", folder / "fragrance-George-Clooney-main_crop.jpg"},
        {"franck", folder / "franck_04117.jpg"},
        {"obama", folder / "obama4_crop.jpg"},
        {"queen", folder / "queen20_crop.jpg"},
        {"ri", folder / "ri_1_crop.jpg"},
        {"sean", folder / "sean_guru2_crop.jpg"},
        {"walter", folder / "walter2_crop.jpg"},
        {"chuck-yellow", folder / "chuck_crop.jpg", Variant::yellowTeeth},
        {"franck-yellow", folder / "franck_04117.jpg", Variant::yellowTeeth},
        {"queen-yellow", folder / "queen20_crop.jpg", Variant::yellowTeeth},
        {"bieber-cool", folder / "bieber_small.jpg", Variant::coolLight},
        {"obama-warm-dim", folder / "obama4_crop.jpg", Variant::warmDimLight},
        {"astronaut", folder / "astronaut.png", Variant::asShot, false},
    };
}

bool fetchMissing(const std::vector<Entry>& entries) {
    auto missing = [&] {
        return std::any_of(entries.begin(), entries.end(),
                           [](const Entry& entry) { return !std::filesystem::exists(entry.file); });
    };
    if (!missing()) {
        return true;
    }
    // The script path comes from the GLIMSORA_FETCH_PORTRAITS macro and is quoted for the shell.
    // Success needs exit status 0 and every file present afterwards.
    const std::string command = "'" GLIMSORA_FETCH_PORTRAITS "'";
    return std::system(command.c_str()) == 0 && !missing();
}

graphics::Image readPhoto(const std::filesystem::path& file) {
    return file.extension() == ".png" ? graphics::readPNG(file) : graphics::readJPEG(file);
}

graphics::Image cameraFrame(const graphics::Image& photo, int width, int height) {
    // Enlarged at most a quarter, so that the skin keeps the fine detail a camera would see.
    const float scale = std::min(float(height) / float(photo.height), 1.25f);
    // Only the height sets the scale, so a photo wider than the frame gives a negative offset and
    // is cropped evenly on both sides. Example: photo height 400 into a frame height of 720 is
    // capped at 1.25; height 1000 gives 0.72.
    const float left = (float(width) - float(photo.width) * scale) / 2;
    const float top = (float(height) - float(photo.height) * scale) / 2;
    // Every byte starts at 128, alpha included, so pixels the photo does not cover keep alpha 128.
    graphics::Image frame{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4, 128)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Bilinear, so that an enlarged photo looks like a soft camera rather than blocks.
            const float sx = (float(x) + 0.5f - left) / scale - 0.5f, sy = (float(y) + 0.5f - top) / scale - 0.5f;
            // A pixel whose centre lies more than half a photo pixel beyond the edge stays grey.
            if (sx < -0.5f || sx > float(photo.width) - 0.5f || sy < -0.5f || sy > float(photo.height) - 0.5f) {
                continue;
            }
            // Clamping repeats the edge pixel across the outermost half-pixel instead of reading
            // past the image.
            const int x0 = std::clamp(int(std::floor(sx)), 0, photo.width - 1), y0 = std::clamp(int(std::floor(sy)), 0, photo.height - 1);
            const int x1 = std::min(x0 + 1, photo.width - 1), y1 = std::min(y0 + 1, photo.height - 1);
            const float fx = std::clamp(sx - float(x0), 0.0f, 1.0f), fy = std::clamp(sy - float(y0), 0.0f, 1.0f);
            auto* out = frame.pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                const float top = photo.pixel(x0, y0)[c] * (1 - fx) + photo.pixel(x1, y0)[c] * fx;
                const float bottom = photo.pixel(x0, y1)[c] * (1 - fx) + photo.pixel(x1, y1)[c] * fx;
                out[c] = toByte(top * (1 - fy) + bottom * fy);
            }
            out[3] = 255;
        }
    }
    return frame;
}

graphics::Image makeVariant(const graphics::Image& frame, Variant variant, const quality::Mask& teeth) {
    switch (variant) {
    case Variant::asShot:
        return frame;
    case Variant::yellowTeeth:
        return yellowTeeth(frame, teeth);
    case Variant::coolLight:
        return relight(frame, 0.72f, 0.86f, 1.0f);
    case Variant::warmDimLight:
        return relight(frame, 0.55f, 0.45f, 0.32f);
    }
    // Reached only for a value outside the enumerators, which returns the frame as it is.
    return frame;
}

} // namespace portraits
