/*
 * Finds the V4L2 loopback output node. videoNodeNames lists a folder's videoN entries ordered by
 * number; findLoopbackNode keeps the sysfs entries whose name file carries the expected card
 * label, falls back to every videoN in the device folder when sysfs cannot be listed, then
 * confirms each candidate in order through the tree's queryCapabilities. systemDeviceTree fills
 * that function with a real open and VIDIOC_QUERYCAP, which tests can replace.
 */
#include "Platform/CameraExtension/Loopback/LoopbackDiscovery.hpp"

#include "Platform/Foundation/AsciiText.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace vcam::loopback {

namespace {

namespace fs = std::filesystem;

// Accepts "video" followed by a number filling the rest: "video12" gives 12, while "video",
// "video1a" and "videox" give nothing.
std::optional<int> videoNodeNumber(const std::string& name) {
    constexpr std::string_view prefix = "video";
    if (name.size() <= prefix.size() || !name.starts_with(prefix)) {
        return std::nullopt;
    }
    int number = 0;
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(name.data() + prefix.size(), end, number);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return number;
}

// The videoN names in `folder`, lowest number first.
std::vector<std::string> videoNodeNames(const fs::path& folder, std::error_code& error) {
    // Pairs sort by number first, so video2 comes before video10, which plain string order would
    // reverse.
    std::vector<std::pair<int, std::string>> numbered;
    // With an error code the iterator does not throw: a folder that cannot be listed sets `error`
    // and yields no entries, and the caller checks it.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (const std::optional<int> number = videoNodeNumber(name)) {
            numbered.emplace_back(*number, name);
        }
    }
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> names;
    for (auto& [number, name] : numbered) {
        names.push_back(std::move(name));
    }
    return names;
}

// V4L2 name fields are fixed arrays that may fill every byte with no terminator; strnlen stops at
// the array size.
std::string fieldText(const __u8* field, std::size_t size) {
    const auto* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, size));
}

} // namespace

DeviceTree systemDeviceTree() {
    DeviceTree tree;
    tree.queryCapabilities = [](const fs::path& node) -> std::optional<NodeCapabilities> {
        // Opened non-blocking so asking does not wait on the device; the descriptor lives only for
        // this one query.
        const int descriptor = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) {
            return std::nullopt;
        }
        v4l2_capability capabilities{};
        const bool asked = ioctl(descriptor, VIDIOC_QUERYCAP, &capabilities) == 0;
        // Closed before checking the result, so both outcomes release it.
        close(descriptor);
        if (!asked) {
            return std::nullopt;
        }
        return NodeCapabilities{fieldText(capabilities.driver, sizeof capabilities.driver),
                                fieldText(capabilities.card, sizeof capabilities.card)};
    };
    return tree;
}

std::optional<fs::path> findLoopbackNode(const DeviceTree& tree) {
    std::error_code error;
    std::vector<std::string> candidates;
    for (const std::string& name : videoNodeNames(tree.sysfsFolder, error)) {
        std::ifstream nameFile(tree.sysfsFolder / name / "name");
        std::string label;
        // A missing or unreadable name file leaves the label empty, which never matches the label.
        std::getline(nameFile, label);
        if (foundation::trimmed(label) == loopbackCardLabel) {
            candidates.push_back(name);
        }
    }
    // Only a listing failure falls back; a readable sysfs with no labelled node leaves no
    // candidates.
    if (error) {
        error.clear();
        // Every /dev/videoN becomes a candidate, and the capability check below must then tell
        // them apart.
        candidates = videoNodeNames(tree.deviceFolder, error);
    }
    for (const std::string& name : candidates) {
        const fs::path node = tree.deviceFolder / name;
        const std::optional<NodeCapabilities> capabilities = tree.queryCapabilities(node);
        // The driver must match exactly, the card only once trimmed of surrounding whitespace.
        if (capabilities && capabilities->driver == loopbackDriverName &&
            foundation::trimmed(capabilities->card) == loopbackCardLabel) {
            return node;
        }
    }
    return std::nullopt;
}

} // namespace vcam::loopback
