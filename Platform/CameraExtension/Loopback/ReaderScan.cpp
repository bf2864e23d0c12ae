/*
 * Finds which processes use a device node by reading a /proc-style tree and reads v4l2loopback's
 * reader-count event. scanNodeUsers lists the numeric process folders, leaving out one pid, and
 * hands them to rescanNodeUsers. That function keeps the processes with an open descriptor of the
 * node and marks those with it in their memory maps. currentReaders then merges these users with
 * the module's reported count.
 */
#include "Platform/CameraExtension/Loopback/ReaderScan.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <linux/videodev2.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace vcam::loopback {

namespace {

namespace fs = std::filesystem;

// v4l2loopback's private event numbers start here.
constexpr std::uint32_t loopbackEventOffset = 0x08E00000;

// Only a whole positive decimal name counts: "self", "12a" and "0" are rejected.
std::optional<pid_t> processNumber(const std::string& name) {
    pid_t pid = 0;
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(name.data(), end, pid);
    if (name.empty() || error != std::errc() || stop != end || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

bool holdsNode(const fs::path& processFolder, const NodeIdentity& node) {
    std::error_code error;
    // The error_code form of the iterator yields nothing for a folder that vanished or cannot be
    // read, instead of throwing.
    for (const fs::directory_entry& entry : fs::directory_iterator(processFolder / "fd", error)) {
        struct stat status {};
        // stat follows each fd link to the file it names, and a character device with the node's
        // device number is a descriptor of the node.
        if (stat(entry.path().c_str(), &status) == 0 && S_ISCHR(status.st_mode) && status.st_rdev == node.deviceNumber) {
            return true;
        }
    }
    return false;
}

// A maps line: "start-end perms offset major:minor inode [path]", numbers in hexadecimal except
// the inode.
bool mapsNode(const std::string& line, const NodeIdentity& node) {
    char range[64], permissions[8], offset[32];
    unsigned int major = 0, minor = 0;
    unsigned long long inode = 0;
    // The widths keep each field inside its buffer. A line such as "7f00-7f10 rw-s 0 00:05 123
    // /dev/video0" gives major 0, minor 5 and inode 123.
    if (std::sscanf(line.c_str(), "%63s %7s %31s %x:%x %llu", range, permissions, offset, &major, &minor, &inode) != 6) {
        return false;
    }
    return inode == node.inode && makedev(major, minor) == node.fileSystem;
}

bool hasMapped(const fs::path& processFolder, const NodeIdentity& node) {
    // A maps file that cannot be opened reads no lines, so the process counts as not mapped.
    std::ifstream maps(processFolder / "maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (mapsNode(line, node)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<NodeIdentity> nodeIdentity(const fs::path& node) {
    struct stat status {};
    if (stat(node.c_str(), &status) != 0) {
        return std::nullopt;
    }
    // The identity stores the node's own device number, plus the device and inode of the file
    // system entry.
    return NodeIdentity{status.st_rdev, status.st_dev, status.st_ino};
}

std::vector<NodeUser> scanNodeUsers(const fs::path& procRoot, const NodeIdentity& node, pid_t ownPid) {
    std::vector<pid_t> candidates;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(procRoot, error)) {
        const std::optional<pid_t> pid = processNumber(entry.path().filename().string());
        if (pid && *pid != ownPid) {
            candidates.push_back(*pid);
        }
    }
    // Sorting gives the lowest-pid-first order the scan promises.
    std::sort(candidates.begin(), candidates.end());
    return rescanNodeUsers(procRoot, node, candidates);
}

std::vector<NodeUser> rescanNodeUsers(const fs::path& procRoot, const NodeIdentity& node,
                                      const std::vector<pid_t>& candidates) {
    std::vector<NodeUser> users;
    for (const pid_t pid : candidates) {
        const fs::path folder = procRoot / std::to_string(pid);
        if (holdsNode(folder, node)) {
            users.push_back(NodeUser{pid, hasMapped(folder, node)});
        }
    }
    return users;
}

// The type is the module's private offset plus one, counted from V4L2's private event start.
std::uint32_t clientUsageEventType() { return V4L2_EVENT_PRIVATE_START + loopbackEventOffset + 1; }

std::optional<std::uint32_t> clientUsageCount(const v4l2_event& event) {
    if (event.type != clientUsageEventType()) {
        return std::nullopt;
    }
    std::uint32_t count = 0;
    // The count is copied from the first four bytes of the event payload, which avoids an
    // unaligned read.
    std::memcpy(&count, event.u.data, sizeof count);
    return count;
}

std::vector<pid_t> currentReaders(const std::vector<NodeUser>& users, std::optional<std::uint32_t> usageCount) {
    // The comparison holds only when a count was given and it is 0. An empty optional falls
    // through to the mapped users.
    if (usageCount == 0u) {
        return {};
    }
    std::vector<pid_t> readers;
    for (const NodeUser& user : users) {
        if (user.mapped) {
            readers.push_back(user.pid);
        }
    }
    // Example: a count of 2 with no mapped users gives [0]. A count of 2 with one mapped user at
    // pid 12 gives [12]. No count, with users 12 mapped and 40 unmapped, gives [12].
    if (usageCount && readers.empty()) {
        readers.push_back(0);
    }
    return readers;
}

} // namespace vcam::loopback
