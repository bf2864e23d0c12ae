#pragma once

#include "GlimsoraCameraExtension/Services/PallavornControlConfiguration.hpp"
#include "Platform/Foundation/SerialQueue.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace pallavorn {

// The daemon's reader of the settings file that the app writes. Hands out the settings in force,
// looks at the file system at most every 0.25 s and decodes the file again only when its
// modification time changed, or when the shared container is another one. Never fails: every
// problem reads as the defaults.
class PallavornControlConfigurationStore {
public:
    using Clock = std::chrono::steady_clock;

    struct ReadableConfig {
        std::filesystem::path url;
        std::filesystem::file_time_type modified;
    };

    // The process-wide store, made on first use.
    static PallavornControlConfigurationStore& shared();

    // `now` stands in for the clock in tests.
    explicit PallavornControlConfigurationStore(std::function<Clock::time_point()> now = Clock::now);

    // A copy of the settings in force. Blocks while the store's queue looks; never call it from
    // that queue.
    PallavornControlConfiguration current();

    // The settings file the app writes, then the legacy one, in the shared container.
    static std::vector<std::filesystem::path> configURLCandidates();
    // The first candidate that exists, with its modification time.
    static std::optional<ReadableConfig> readableConfigURL();

    static constexpr std::chrono::milliseconds minimumLookInterval{250};

private:
    PallavornControlConfiguration look();

    std::function<Clock::time_point()> now_;
    // Touched only on queue_.
    std::vector<std::filesystem::path> cachedCandidates_;
    PallavornControlConfiguration cached_ = PallavornControlConfiguration::defaultConfiguration;
    std::optional<std::filesystem::file_time_type> cachedModifiedDate_;
    std::optional<Clock::time_point> lastRead_;
    // Last, so that it goes first and no work of it outlives the fields.
    foundation::SerialQueue queue_{"Pallavorn.CameraExtension.ControlConfiguration"};
};

} // namespace pallavorn
