#include "Platform/Capture/V4L2NodeCache.hpp"

#include <algorithm>

namespace capture::v4l2 {

namespace fs = std::filesystem;

bool NodeCache::Identity::operator==(const Identity& other) const {
    return fileSystem == other.fileSystem && inode == other.inode && deviceNumber == other.deviceNumber &&
           owner == other.owner && group == other.group && mode == other.mode && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

NodeCache::NodeCache(Inspect inspect, std::function<Clock::time_point()> now)
    : inspect_(std::move(inspect)), now_(std::move(now)) {}

NodeReport NodeCache::report(const fs::path& node) {
    foundation::LockGuard lock(mutex_);
    const std::optional<Identity> identity = identityOf(node);
    if (!identity) {
        entries_.erase(node);
        return NodeReport{std::nullopt, CaptureError::Code::deviceNotFound};
    }
    if (const auto found = entries_.find(node); found != entries_.end() && stillHolds(found->second, *identity)) {
        return found->second.report;
    }
    NodeReport report = inspect_(node);
    if (report.opened()) {
        entries_[node] = Entry{*identity, report, now_()};
    } else {
        entries_.erase(node);
    }
    return report;
}

void NodeCache::keepOnly(const std::vector<fs::path>& nodes) {
    foundation::LockGuard lock(mutex_);
    std::erase_if(entries_, [&](const auto& entry) {
        return std::find(nodes.begin(), nodes.end(), entry.first) == nodes.end();
    });
}

std::optional<NodeCache::Identity> NodeCache::identityOf(const fs::path& node) {
    struct stat status {};
    if (stat(node.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return Identity{status.st_dev,  status.st_ino,  status.st_rdev, status.st_uid,
                    status.st_gid,  status.st_mode, status.st_ctim};
}

bool NodeCache::stillHolds(const Entry& entry, const Identity& identity) const {
    if (!(entry.identity == identity)) {
        return false;
    }
    if (!entry.report.followsProducer || now_() - entry.inspectedAt < producerRecheckInterval) {
        return true;
    }
    return heldByThisProcess(identity);
}

bool NodeCache::heldByThisProcess(const Identity& identity) {
    std::error_code error;
    for (const fs::directory_entry& descriptor : fs::directory_iterator("/proc/self/fd", error)) {
        struct stat status {};
        if (stat(descriptor.path().c_str(), &status) == 0 && status.st_dev == identity.fileSystem &&
            status.st_ino == identity.inode) {
            return true;
        }
    }
    return false;
}

} // namespace capture::v4l2
