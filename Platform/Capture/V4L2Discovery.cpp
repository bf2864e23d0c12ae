#include "Platform/Capture/V4L2Discovery.hpp"

#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Capture/V4L2Connection.hpp"
#include "Platform/Capture/V4L2DeviceNode.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace capture::v4l2 {

namespace {

namespace fs = std::filesystem;

const fs::path deviceFolder = "/dev";
// udev's links named after the camera's vendor, model and serial number.
const fs::path stableLinkFolder = "/dev/v4l/by-id";
const fs::path sysfsFolder = "/sys/class/video4linux";
// The driver name v4l2loopback reports.
constexpr std::string_view loopbackDriverName = "v4l2 loopback";

std::optional<int> nodeNumber(const std::string& name) {
    constexpr std::string_view prefix = "video";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    int number = 0;
    const char* digits = name.data() + prefix.size();
    const auto [end, error] = std::from_chars(digits, name.data() + name.size(), number);
    if (error != std::errc() || end != name.data() + name.size()) {
        return std::nullopt;
    }
    return number;
}

// The udev link that names this node, when there is one: it stays the same on any port.
std::optional<std::string> stableLinkName(const fs::path& node) {
    std::error_code error;
    const fs::path target = fs::canonical(node, error);
    if (error) {
        return std::nullopt;
    }
    for (const auto& entry : fs::directory_iterator(stableLinkFolder, error)) {
        std::error_code linkError;
        if (fs::canonical(entry.path(), linkError) == target && !linkError) {
            return entry.path().filename().string();
        }
    }
    return std::nullopt;
}

// Without udev: the bus position (the same while the camera stays on its port) and which of
// the camera's nodes this is.
std::string busIdentifier(const fs::path& node, const v4l2_capability& capabilities) {
    std::string identifier = fieldText(capabilities.bus_info, sizeof capabilities.bus_info);
    std::ifstream indexFile(sysfsFolder / node.filename() / "index");
    std::string index;
    if (indexFile >> index) {
        identifier += "-index" + index;
    }
    return identifier;
}

class V4L2Backend final : public DeviceBackend {
public:
    explicit V4L2Backend(fs::path node) : node_(std::move(node)) {}

    void checkAvailable() const override {
        struct stat status {};
        if (stat(node_.c_str(), &status) != 0) {
            throw captureErrorFromErrno(errno, "stat " + node_.string());
        }
    }

    std::unique_ptr<DeviceConnection> connect() const override { return std::make_unique<Connection>(node_); }

private:
    fs::path node_;
};

} // namespace

std::vector<fs::path> videoNodePaths() {
    std::vector<std::pair<int, fs::path>> numbered;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(deviceFolder, error)) {
        if (const auto number = nodeNumber(entry.path().filename().string())) {
            numbered.emplace_back(*number, entry.path());
        }
    }
    std::sort(numbered.begin(), numbered.end());
    std::vector<fs::path> paths;
    for (auto& [number, path] : numbered) {
        paths.push_back(std::move(path));
    }
    return paths;
}

NodeReport inspectNode(const fs::path& path) {
    NodeReport report;
    try {
        const DeviceNode node = DeviceNode::open(path);
        const v4l2_capability capabilities = node.capabilities();
        report.followsProducer = fieldText(capabilities.driver, sizeof capabilities.driver) == loopbackDriverName;
        node.videoCaptureCapabilities();
        CaptureDevice::Description description;
        description.uniqueID = stableLinkName(path).value_or(busIdentifier(path, capabilities));
        description.localizedName = fieldText(capabilities.card, sizeof capabilities.card);
        description.formats = node.convertibleFormats();
        report.camera = std::move(description);
    } catch (const CaptureError& error) {
        report.failure = error.code();
    }
    return report;
}

NodeCache& sharedNodeCache() {
    static NodeCache cache(inspectNode);
    return cache;
}

std::vector<CaptureDeviceRef> captureDevices() {
    const std::vector<fs::path> nodes = videoNodePaths();
    NodeCache& cache = sharedNodeCache();
    cache.keepOnly(nodes);
    std::vector<CaptureDeviceRef> devices;
    for (const fs::path& path : nodes) {
        // A node this user may not open, or one that does not capture video, is no camera to
        // offer; authorizationStatus tells the first apart.
        if (NodeReport report = cache.report(path); report.camera) {
            devices.push_back(
                std::make_shared<CaptureDevice>(std::move(*report.camera), std::make_shared<V4L2Backend>(path)));
        }
    }
    return devices;
}

AuthorizationStatus authorizationStatus(const std::vector<fs::path>& nodes) {
    bool denied = false;
    for (const fs::path& path : nodes) {
        const NodeReport report = sharedNodeCache().report(path);
        if (report.opened()) {
            return AuthorizationStatus::authorized;
        }
        denied = denied || report.failure == CaptureError::Code::accessDenied;
    }
    return denied ? AuthorizationStatus::denied : AuthorizationStatus::authorized;
}

} // namespace capture::v4l2
