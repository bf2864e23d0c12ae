#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vcam::loopback {

// The card label of our node, as given to the module (card_label=Glimsora), and the driver name
// v4l2loopback reports.
inline constexpr const char* loopbackCardLabel = "Glimsora";
inline constexpr const char* loopbackDriverName = "v4l2 loopback";

struct NodeCapabilities {
    std::string driver;
    std::string card;
};

// Where V4L2 nodes are listed and opened, and how a node is asked who it is; the system's by
// default, a made-up tree in tests.
struct DeviceTree {
    std::filesystem::path sysfsFolder = "/sys/class/video4linux";
    std::filesystem::path deviceFolder = "/dev";
    // VIDIOC_QUERYCAP of the node; nothing when it cannot be opened or asked.
    std::function<std::optional<NodeCapabilities>(const std::filesystem::path& node)> queryCapabilities;
};

// The system's tree, asking real nodes.
DeviceTree systemDeviceTree();

// The node of the loopback device labelled "Glimsora": the lowest-numbered videoN whose sysfs
// name is the label (every /dev/videoN when sysfs cannot be read) and whose driver and card say
// so when asked. Nothing when the module is not loaded or no device has our label.
std::optional<std::filesystem::path> findLoopbackNode(const DeviceTree& tree);

} // namespace vcam::loopback
