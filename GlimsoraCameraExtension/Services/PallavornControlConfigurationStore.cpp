#include "GlimsoraCameraExtension/Services/PallavornControlConfigurationStore.hpp"

#include "Platform/Foundation/AppGroupContainer.hpp"
#include "Platform/Foundation/FileIO.hpp"

#include <exception>
#include <system_error>

namespace pallavorn {

PallavornControlConfigurationStore& PallavornControlConfigurationStore::shared() {
    static PallavornControlConfigurationStore store;
    return store;
}

PallavornControlConfigurationStore::PallavornControlConfigurationStore(std::function<Clock::time_point()> now)
    : now_(std::move(now)) {}

PallavornControlConfiguration PallavornControlConfigurationStore::current() {
    PallavornControlConfiguration configuration;
    queue_.sync([&] { configuration = look(); });
    return configuration;
}

PallavornControlConfiguration PallavornControlConfigurationStore::look() {
    const Clock::time_point now = now_();
    // What was read in one container is never served for another, however recent the read.
    if (auto candidates = configURLCandidates(); candidates != cachedCandidates_) {
        cachedCandidates_ = std::move(candidates);
        lastRead_.reset();
        cachedModifiedDate_.reset();
    }
    if (lastRead_ && now - *lastRead_ < minimumLookInterval) {
        return cached_;
    }
    lastRead_ = now;
    const auto readable = readableConfigURL();
    if (!readable) {
        cached_ = PallavornControlConfiguration::defaultConfiguration;
        cachedModifiedDate_.reset();
        return cached_;
    }
    if (cachedModifiedDate_ == readable->modified) {
        return cached_;
    }
    try {
        cached_ = PallavornControlConfiguration::decode(foundation::readFile(readable->url));
        cachedModifiedDate_ = readable->modified;
    } catch (const std::exception&) {
        // Unreadable (no access, a folder in its place): the defaults, until the file changes.
        cached_ = PallavornControlConfiguration::defaultConfiguration;
        cachedModifiedDate_.reset();
    }
    return cached_;
}

std::vector<std::filesystem::path> PallavornControlConfigurationStore::configURLCandidates() {
    const std::filesystem::path support = foundation::appGroupContainerURL() / "Library" / "Application Support";
    return {support / "Glimsora" / "config.json", support / "PallavornControl" / "config.json"};
}

std::optional<PallavornControlConfigurationStore::ReadableConfig> PallavornControlConfigurationStore::readableConfigURL() {
    for (const auto& candidate : configURLCandidates()) {
        std::error_code error;
        const auto modified = std::filesystem::last_write_time(candidate, error);
        if (!error) {
            return ReadableConfig{candidate, modified};
        }
    }
    return std::nullopt;
}

} // namespace pallavorn
