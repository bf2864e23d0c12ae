/*
 * Reads the synthetic-camera variable into entries and turns each entry into a capture device
 * backed by a SyntheticConnection. parseSyntheticCameras splits the text on semicolons and passes
 * each trimmed item to parseEntry, which relies on parseSize and parseNumber; malformed items are
 * logged and dropped. syntheticCameraDevices skips photo cameras whose file is absent and builds
 * the rest with makeSyntheticCamera. The SyntheticBackend it creates checks the photo again
 * whenever availability or a connection is requested.
 */
#include "Platform/Capture/SyntheticCameras.hpp"

#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Capture/SyntheticConnection.hpp"
#include "Platform/Foundation/AsciiText.hpp"
#include "Platform/Foundation/Log.hpp"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>

namespace capture {

namespace {

constexpr int largestDimension = 7680;
constexpr int fastestRate = 240;

// Accepts only text that from_chars consumes entirely as a base-10 int within [minimum, maximum];
// empty text, trailing characters such as "30fps", or an out-of-range value give nullopt.
std::optional<int> parseNumber(std::string_view text, int minimum, int maximum) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < minimum || value > maximum) {
        return std::nullopt;
    }
    return value;
}

// "WIDTHxHEIGHT"
std::optional<SyntheticCameraEntry::Size> parseSize(std::string_view text) {
    // Splits at the first 'x', so "640x480" gives 640 and 480; each side must lie between 2 and
    // largestDimension.
    const auto cross = text.find('x');
    if (cross == std::string_view::npos) {
        return std::nullopt;
    }
    const auto width = parseNumber(text.substr(0, cross), 2, largestDimension);
    const auto height = parseNumber(text.substr(cross + 1), 2, largestDimension);
    if (!width || !height) {
        return std::nullopt;
    }
    return SyntheticCameraEntry::Size{*width, *height};
}

// "kind:WIDTHxHEIGHT[,WIDTHxHEIGHT...]@FPS[:path]"
std::optional<SyntheticCameraEntry> parseEntry(std::string_view text) {
    const auto kindEnd = text.find(':');
    if (kindEnd == std::string_view::npos) {
        return std::nullopt;
    }
    SyntheticCameraEntry entry;
    const std::string_view kind = text.substr(0, kindEnd);
    if (kind == "pattern") {
        entry.kind = SyntheticCameraEntry::Kind::pattern;
    } else if (kind == "photo") {
        entry.kind = SyntheticCameraEntry::Kind::photo;
    } else {
        return std::nullopt;
    }
    // The mode ends at the second colon and everything after it is the path, which may contain
    // more colons. For example, "photo:640x480@15:/a/b.jpg" gives mode "640x480@15" and path
    // "/a/b.jpg".
    std::string_view rest = text.substr(kindEnd + 1);
    const auto modeEnd = rest.find(':');
    const std::string_view mode = rest.substr(0, modeEnd);
    const auto at = mode.find('@');
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const auto fps = parseNumber(mode.substr(at + 1), 1, fastestRate);
    if (!fps) {
        return std::nullopt;
    }
    entry.fps = *fps;
    std::vector<SyntheticCameraEntry::Size> sizes;
    std::string_view sizeList = mode.substr(0, at);
    // Every comma-separated item must parse, so an empty item as in "640x480,,320x240" rejects the
    // whole entry; duplicate sizes are kept.
    while (true) {
        const auto comma = sizeList.find(',');
        const auto size = parseSize(sizeList.substr(0, comma));
        if (!size) {
            return std::nullopt;
        }
        sizes.push_back(*size);
        if (comma == std::string_view::npos) {
            break;
        }
        sizeList = sizeList.substr(comma + 1);
    }
    entry.width = sizes.front().width;
    entry.height = sizes.front().height;
    entry.moreSizes.assign(sizes.begin() + 1, sizes.end());
    // A colon with nothing after it counts as no path, so "pattern:640x480@30:" is still a valid
    // pattern camera.
    const bool hasPath = modeEnd != std::string_view::npos && modeEnd + 1 < rest.size();
    if (hasPath != (entry.kind == SyntheticCameraEntry::Kind::photo)) {
        return std::nullopt; // a photo camera needs its photo; a pattern camera takes none
    }
    if (hasPath) {
        entry.photoPath = std::string(rest.substr(modeEnd + 1));
    }
    return entry;
}

const char* kindName(SyntheticCameraEntry::Kind kind) {
    return kind == SyntheticCameraEntry::Kind::photo ? "photo" : "pattern";
}

class SyntheticBackend final : public DeviceBackend {
public:
    explicit SyntheticBackend(SyntheticCameraEntry entry) : entry_(std::move(entry)) {}

    void checkAvailable() const override {
        // is_regular_file also treats a directory at the photo path as missing.
        if (entry_.kind == SyntheticCameraEntry::Kind::photo && !std::filesystem::is_regular_file(entry_.photoPath)) {
            throw CaptureError(CaptureError::Code::deviceNotFound,
                               "The photo of a synthetic camera is missing: " + entry_.photoPath.string());
        }
    }

    std::unique_ptr<DeviceConnection> connect() const override {
        // Checking first makes a missing photo fail with deviceNotFound before the connection's
        // constructor tries to read it.
        checkAvailable();
        return std::make_unique<SyntheticConnection>(entry_);
    }

private:
    SyntheticCameraEntry entry_;
};

} // namespace

std::vector<SyntheticCameraEntry::Size> SyntheticCameraEntry::sizes() const {
    std::vector<Size> all{{width, height}};
    all.insert(all.end(), moreSizes.begin(), moreSizes.end());
    return all;
}

std::vector<SyntheticCameraEntry> parseSyntheticCameras(std::string_view text) {
    std::vector<SyntheticCameraEntry> entries;
    while (!text.empty()) {
        const auto end = text.find(';');
        const std::string_view item = foundation::trimmed(text.substr(0, end), " \t");
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Empty items from doubled or trailing semicolons are skipped without logging.
        if (item.empty()) {
            continue;
        }
        if (auto entry = parseEntry(item)) {
            entries.push_back(std::move(*entry));
        } else {
            foundation::Logger("Platform.Capture", "Synthetic")
                .error(std::string("Ignoring synthetic camera \"") + std::string(item) +
                       "\": expected pattern:WIDTHxHEIGHT@FPS or photo:WIDTHxHEIGHT@FPS:PATH (more sizes after \",\").");
        }
    }
    return entries;
}

CaptureDeviceRef makeSyntheticCamera(const SyntheticCameraEntry& entry, int index) {
    // Every format offers frame durations from 1/fps (fastest) to one second (slowest).
    const video::MediaTime fastest = video::MediaTime::make(1, entry.fps);
    const video::MediaTime slowest = video::MediaTime::make(1, 1);
    CaptureDevice::Description description;
    description.uniqueID = "synthetic-" + std::to_string(index) + "-" + kindName(entry.kind);
    description.localizedName = std::string("Synthetic ") + kindName(entry.kind) + " camera " + std::to_string(index + 1);
    for (const auto& size : entry.sizes()) {
        // Photo cameras deliver BGRA and pattern cameras deliver YUYV, matching what
        // SyntheticConnection renders.
        description.formats.push_back(DeviceFormat{
            size.width, size.height,
            entry.kind == SyntheticCameraEntry::Kind::photo ? kMediaSubTypeBGRA : kMediaSubTypeYUYV,
            {frameRateRange(fastest, slowest)}});
    }
    return std::make_shared<CaptureDevice>(std::move(description), std::make_shared<SyntheticBackend>(entry));
}

std::vector<CaptureDeviceRef> syntheticCameraDevices() {
    const char* value = std::getenv(syntheticCamerasVariable);
    if (value == nullptr) {
        return {};
    }
    std::vector<CaptureDeviceRef> devices;
    const auto entries = parseSyntheticCameras(value);
    for (std::size_t index = 0; index < entries.size(); ++index) {
        // A photo camera is plugged in while its photo exists; identifiers keep the list's order.
        if (entries[index].kind == SyntheticCameraEntry::Kind::photo && !std::filesystem::exists(entries[index].photoPath)) {
            continue;
        }
        // The list position, not the number of devices made so far, becomes the index; if the
        // first entry is skipped, the second is still synthetic-1.
        devices.push_back(makeSyntheticCamera(entries[index], static_cast<int>(index)));
    }
    return devices;
}

} // namespace capture
