#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/types.h>
#include <vector>

struct v4l2_event;

namespace vcam::loopback {

// What identifies a device node in /proc: the device number an open descriptor of it reports,
// and the file system and inode a mapping of it shows in /proc/<pid>/maps.
struct NodeIdentity {
    dev_t deviceNumber = 0;
    dev_t fileSystem = 0;
    ino_t inode = 0;
};

// The node's identity; nothing when it cannot be read.
std::optional<NodeIdentity> nodeIdentity(const std::filesystem::path& node);

// A process that holds the node open; `mapped` when it has the node's buffers mapped, which a
// V4L2 reader does while it streams.
struct NodeUser {
    pid_t pid = 0;
    bool mapped = false;
    bool operator==(const NodeUser&) const = default;
};

// The processes under `procRoot` (/proc except in tests) with a descriptor of the node, lowest pid
// first, leaving out `ownPid`. Processes that vanish or cannot be read during the scan are skipped.
std::vector<NodeUser> scanNodeUsers(const std::filesystem::path& procRoot, const NodeIdentity& node, pid_t ownPid);

// The same for the processes `candidates` only: enough to see readers start or stop streaming,
// which only processes already holding the node can do.
std::vector<NodeUser> rescanNodeUsers(const std::filesystem::path& procRoot, const NodeIdentity& node,
                                      const std::vector<pid_t>& candidates);

// v4l2loopback's client-usage event (0.13 and later): its type, and the count of streaming readers
// it carries. Nothing for any other event.
std::uint32_t clientUsageEventType();
std::optional<std::uint32_t> clientUsageCount(const v4l2_event& event);

// The readers, by pid: the mapped users. When the module reports its streaming readers
// (`usageCount`), that count wins: none when it is 0, and one reader of unknown pid (0) when it
// is above 0 but none can be seen (a process of another user, say).
std::vector<pid_t> currentReaders(const std::vector<NodeUser>& users, std::optional<std::uint32_t> usageCount);

} // namespace vcam::loopback
