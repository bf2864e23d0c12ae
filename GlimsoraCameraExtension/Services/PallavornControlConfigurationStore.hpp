#pragma once

#include "GlimsoraCameraExtension/Services/PallavornControlConfiguration.hpp"
#include "Platform/Foundation/ContainerFiles.hpp"
#include "Platform/Foundation/Mutex.hpp"
#include "Platform/Foundation/SerialQueue.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pallavorn {

// The daemon's reader of the settings file that the app writes. Hands out the settings last read
// at once: the file is looked at on the store's own queue, at most every 0.25 s, and decoded
// again only when its modification time changed, so no caller (a frame among them) ever waits
// for the disk. Only the first call for a container waits, for that container's first read.
// Never fails: a missing or unreadable file reads as the defaults; a file larger than a settings
// file can be is refused with one log line and the settings last read stay in force.
class PallavornControlConfigurationStore {
public:
    using Clock = std::chrono::steady_clock;
    // Runs a look at the file system that a caller asked for; the store's queue does it unless a
    // test takes the looks in hand.
    using LookScheduler = std::function<void(std::function<void()> look)>;

    struct ReadableConfig {
        std::shared_ptr<const foundation::HeldContainer> container;
        // Its name in the container, and where that is.
        std::filesystem::path name;
        std::filesystem::path url;
        // Its modification time, in nanoseconds since 1970.
        std::int64_t modified = 0;
    };

    // The process-wide store, made on first use.
    static PallavornControlConfigurationStore& shared();

    // `now` stands in for the clock in tests, `scheduleLook` for the store's queue.
    explicit PallavornControlConfigurationStore(std::function<Clock::time_point()> now = Clock::now,
                                                LookScheduler scheduleLook = {});

    // A copy of the settings in force, and a look at the file asked for when it is due.
    PallavornControlConfiguration current();

    // The settings file the app writes, then the legacy one, in the shared container.
    static std::vector<std::filesystem::path> configURLCandidates();
    // The first candidate that exists, with its modification time. The files are reached through
    // the container folder held open, never through a link.
    static std::optional<ReadableConfig> readableConfigURL();

    static constexpr std::chrono::milliseconds minimumLookInterval{250};

private:
    void look();
    void readFile(const ReadableConfig& readable);

    std::function<Clock::time_point()> now_;
    LookScheduler scheduleLook_;

    foundation::Mutex mutex_;
    PallavornControlConfiguration published_ GLIMSORA_GUARDED_BY(mutex_) =
        PallavornControlConfiguration::defaultConfiguration;
    // The candidates `published_` was read from; empty before the first read.
    std::vector<std::filesystem::path> publishedCandidates_ GLIMSORA_GUARDED_BY(mutex_);
    std::optional<Clock::time_point> lastLookAsked_ GLIMSORA_GUARDED_BY(mutex_);
    bool lookPending_ GLIMSORA_GUARDED_BY(mutex_) = false;

    // Touched only by looks, which run one at a time.
    std::vector<std::filesystem::path> cachedCandidates_;
    PallavornControlConfiguration cached_ = PallavornControlConfiguration::defaultConfiguration;
    std::optional<std::int64_t> cachedModifiedDate_;
    bool refusingLargeFile_ = false;

    // Last, so that it goes first and no work of it outlives the fields.
    foundation::SerialQueue queue_{"Pallavorn.CameraExtension.ControlConfiguration"};
};

} // namespace pallavorn
