/*
 * Builds the list of formats the virtual camera offers from one real camera's device formats. make
 * keeps each device format that fits 1920x1080 in either orientation and turns each of its
 * frame-rate ranges into an entry capped at 30 fps through makeEntry. dedupe then drops repeats
 * and sorts the largest area first; if nothing survives, the single fallback entry at 1920x1080
 * and 30 fps is used. clampedFrameDuration later maps a consumer's requested duration into one
 * entry's range, and formats() lists the entries' stream formats in catalog order, so a position
 * in it is a format index.
 */
#include "GlimsoraCameraExtension/Provider/PallavornStreamFormatCatalog.hpp"

#include "Platform/CoreVideo/FourCC.hpp"

#include <algorithm>
#include <cmath>

namespace pallavorn {

namespace {

constexpr double maximumFPS = 30;
constexpr std::int32_t maximumLongSide = 1920;
constexpr std::int32_t maximumShortSide = 1080;

// Rounded to two decimals, without a negative zero.
double twoDecimals(double value) {
    // Example: 29.97002997 becomes round(2997.002997) / 100 = 29.97; a tiny negative such as
    // -0.001 rounds to -0.0, which compares equal to 0 and is returned as plain 0.0.
    const double rounded = std::round(value * 100) / 100;
    return rounded == 0 ? 0.0 : rounded;
}

// The duration of one frame at `fps`, in microsecond-precise ticks.
video::MediaTime durationAtRate(double fps) {
    // The timescale is fps times a million and the value one million, so 25 fps gives
    // 1000000/25000000 = 0.04 s; any rate below 1 is treated as 1 fps.
    return video::MediaTime::make(1'000'000, static_cast<std::int32_t>(std::round(std::max(fps, 1.0) * 1'000'000)));
}

bool fits(std::int32_t width, std::int32_t height) {
    // Compares long side with long side, so a portrait 1080x1920 fits, while 1920x1200 does not
    // because its short side 1200 exceeds 1080.
    return std::max(width, height) <= maximumLongSide && std::min(width, height) <= maximumShortSide;
}

std::optional<PallavornStreamFormatEntry> makeEntry(std::int32_t width, std::int32_t height,
                                                    const capture::FrameRateRange& range) {
    // A range that cannot run as slow as 30 fps, such as 60 to 120, yields no entry at all.
    if (range.minFrameRate > maximumFPS) {
        return std::nullopt;
    }
    const double cap = std::min(range.maxFrameRate, maximumFPS);
    PallavornStreamFormatEntry entry;
    // When the range already tops out at or below 30 fps, its own shortest duration is kept as
    // advertised; a range of 15 to 60 fps instead gets durationAtRate(30) = 1/30 s.
    entry.minFrameDuration = range.maxFrameRate <= maximumFPS ? range.minFrameDuration : durationAtRate(cap);
    entry.maxFrameDuration = range.maxFrameDuration;
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    entry.width = width;
    entry.height = height;
    entry.minFPS = twoDecimals(range.minFrameRate);
    entry.maxFPS = twoDecimals(cap);
    // Written as !(x > 0) so that NaN is rejected too; a minimum rate of 0.004 rounds to 0 and
    // drops the entry.
    if (!(entry.minFPS > 0) || !(entry.maxFPS > 0)) {
        return std::nullopt;
    }
    const auto description = vcam::VideoFormatDescription::make(video::kPixelFormat32BGRA, width, height);
    if (!description) {
        return std::nullopt;
    }
    entry.formatDescription = *description;
    // The default is 30 fps clamped into the entry's rates. Within 0.01 of either end, the end's
    // own duration is used, so the default matches an advertised limit exactly. For 15 to 30 fps
    // it clamps to 30 and takes minFrameDuration.
    const double defaultFPS = std::min(std::max(maximumFPS, entry.minFPS), entry.maxFPS);
    if (std::abs(defaultFPS - entry.maxFPS) < 0.01) {
        entry.defaultFrameDuration = entry.minFrameDuration;
    } else if (std::abs(defaultFPS - entry.minFPS) < 0.01) {
        entry.defaultFrameDuration = entry.maxFrameDuration;
    } else {
        entry.defaultFrameDuration = durationAtRate(defaultFPS);
    }
    entry.streamFormat = {entry.formatDescription, entry.maxFrameDuration, entry.minFrameDuration};
    return entry;
}

std::optional<PallavornStreamFormatEntry> fallbackEntry() {
    const auto description =
        vcam::VideoFormatDescription::make(video::kPixelFormat32BGRA, maximumLongSide, maximumShortSide);
    if (!description) {
        return std::nullopt;
    }
    // Every duration is exactly 1/30 s, and both rates are 30; streamFormat starts empty in the
    // initializer and is filled just after.
    const auto duration = video::MediaTime::make(1, 30);
    PallavornStreamFormatEntry entry{maximumLongSide, maximumShortSide, 30, 30, duration, duration, duration,
                                     *description, {}};
    entry.streamFormat = {*description, duration, duration};
    return entry;
}

} // namespace

video::MediaTime PallavornStreamFormatEntry::clampedFrameDuration(video::MediaTime requested) const {
    // An invalid duration, a zero one or a negative one falls back to the entry's default.
    if (!requested.isValid() || !(requested.seconds() > 0)) {
        return defaultFrameDuration;
    }
    // The rate is 1/seconds, floored at 1 and clamped into the entry's rates. On a 15 to 30 entry,
    // a request of 1/60 s gives 60, then 30, which matches maxFPS and returns minFrameDuration. A
    // request of 1/20 s gives durationAtRate(20). A request of 2 s gives 0.5, then 1, then 15,
    // which returns maxFrameDuration.
    const double fps = std::min(std::max(std::max(1 / requested.seconds(), 1.0), minFPS), maxFPS);
    if (std::abs(fps - maxFPS) < 0.01) {
        return minFrameDuration;
    }
    if (std::abs(fps - minFPS) < 0.01) {
        return maxFrameDuration;
    }
    return durationAtRate(fps);
}

std::vector<vcam::StreamFormat> PallavornStreamFormatCatalog::formats() const {
    std::vector<vcam::StreamFormat> formats;
    formats.reserve(entries.size());
    for (const auto& entry : entries) {
        formats.push_back(entry.streamFormat);
    }
    return formats;
}

PallavornStreamFormatCatalog PallavornStreamFormatCatalog::make(const capture::CaptureDeviceRef& camera) {
    std::vector<PallavornStreamFormatEntry> entries;
    // A null camera yields no entries, so the catalog ends up holding the fallback only and
    // cameraID stays empty.
    if (camera) {
        for (const capture::DeviceFormat& format : camera->formats()) {
            if (!fits(format.width, format.height)) {
                continue;
            }
            // Each rate range of a fitting size can become its own entry; two entries of one size
            // differ in their rates.
            for (const capture::FrameRateRange& range : format.videoSupportedFrameRateRanges) {
                if (auto entry = makeEntry(format.width, format.height, range)) {
                    entries.push_back(std::move(*entry));
                }
            }
        }
    }
    PallavornStreamFormatCatalog catalog;
    catalog.entries = dedupe(std::move(entries));
    // The fallback is added only when no device format survived dedupe.
    if (catalog.entries.empty()) {
        if (auto entry = fallbackEntry()) {
            catalog.entries.push_back(std::move(*entry));
        }
    }
    if (camera) {
        catalog.cameraID = camera->uniqueID();
    }
    return catalog;
}

std::vector<PallavornStreamFormatEntry> PallavornStreamFormatCatalog::dedupe(
    std::vector<PallavornStreamFormatEntry> entries) {
    std::vector<PallavornStreamFormatEntry> kept;
    for (auto& entry : entries) {
        // Rates are compared exactly, which works because both were rounded to two decimals; the
        // first entry with a given size and rate range is kept, and later repeats are dropped.
        const bool seen = std::any_of(kept.begin(), kept.end(), [&](const PallavornStreamFormatEntry& other) {
            return other.width == entry.width && other.height == entry.height && other.minFPS == entry.minFPS &&
                   other.maxFPS == entry.maxFPS;
        });
        if (!seen) {
            kept.push_back(std::move(entry));
        }
    }
    // The sort is stable, so entries that tie on all keys keep the camera's order. Example:
    // 1280x720 (921600) comes before 640x480 (307200); at one size, a 30 fps maximum comes before
    // a 15 fps one; then the higher minimum comes first.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        // Widened to 64 bits, so the product of any two int32 sides fits.
        const auto areaA = static_cast<std::int64_t>(a.width) * a.height;
        const auto areaB = static_cast<std::int64_t>(b.width) * b.height;
        if (areaA != areaB) {
            return areaA > areaB;
        }
        if (a.maxFPS != b.maxFPS) {
            return a.maxFPS > b.maxFPS;
        }
        return a.minFPS > b.minFPS;
    });
    return kept;
}

} // namespace pallavorn
