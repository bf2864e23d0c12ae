#pragma once

#include "Platform/Capture/CaptureDevice.hpp"
#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Foundation/Mutex.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace capture::v4l2 {

// What opening a video node told.
struct NodeReport {
    // The camera at the node, when it captures video.
    std::optional<CaptureDevice::Description> camera;
    // Why it is no camera: it could not be opened, or it does not capture.
    std::optional<CaptureError::Code> failure;
    // A v4l2loopback node: what it offers follows whichever program writes to it.
    bool followsProducer = false;

    // Whether this user could open the node at all.
    bool opened() const { return !failure || *failure == CaptureError::Code::notACaptureDevice; }
};

// Remembers what each node that opened told while it stays the same file (same inode, device
// number, owner, mode and change time: a camera plugged in again, or its permissions set by udev,
// makes a new one), so that polling the camera list opens only the nodes that are new or changed.
// Opening a node is not free: each open wakes every program that watches the node, the daemon's
// own loopback output among them. A node that could not be opened is tried again each time (a
// refused open wakes nobody), so that access granted a moment later is seen.
//
// A loopback node may change what it offers without changing as a file, so it is looked at again
// after a while; unless this process holds it open, which makes this process its producer.
class NodeCache {
public:
    using Clock = std::chrono::steady_clock;
    using Inspect = std::function<NodeReport(const std::filesystem::path& node)>;

    static constexpr std::chrono::seconds producerRecheckInterval{2};

    // `inspect` opens a node and reports on it; `now` stands in for the clock in tests.
    explicit NodeCache(Inspect inspect, std::function<Clock::time_point()> now = Clock::now);

    // The report on `node`, from memory when it still holds. Safe from any thread.
    NodeReport report(const std::filesystem::path& node);
    // Forgets the nodes that are not in `nodes` (the current listing).
    void keepOnly(const std::vector<std::filesystem::path>& nodes);

private:
    struct Identity {
        dev_t fileSystem = 0;
        ino_t inode = 0;
        dev_t deviceNumber = 0;
        uid_t owner = 0;
        gid_t group = 0;
        mode_t mode = 0;
        timespec changed{};

        bool operator==(const Identity& other) const;
    };
    struct Entry {
        Identity identity;
        NodeReport report;
        Clock::time_point inspectedAt;
    };

    static std::optional<Identity> identityOf(const std::filesystem::path& node);
    bool stillHolds(const Entry& entry, const Identity& identity) const;
    static bool heldByThisProcess(const Identity& identity);

    Inspect inspect_;
    std::function<Clock::time_point()> now_;
    foundation::Mutex mutex_;
    std::map<std::filesystem::path, Entry> entries_ GLIMSORA_GUARDED_BY(mutex_);
};

} // namespace capture::v4l2
