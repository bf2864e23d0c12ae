/*
 * Keeps a published copy of the settings under mutex_ and refreshes it through looks that run one
 * at a time on queue_. current answers from that copy as long as it was read from the same
 * candidate paths, and asks for a background look at most once per 250 ms. When the paths differ,
 * it runs a look synchronously and waits for it. A look rereads the file only when its
 * modification time changed, then publishes its cached result together with the paths it came
 * from.
 */
#include "GlimsoraCameraExtension/Services/PallavornControlConfigurationStore.hpp"

#include "GlimsoraCameraExtension/Provider/PallavornCameraConstants.hpp"

#include <array>
#include <cerrno>
#include <exception>
#include <system_error>

namespace pallavorn {

PallavornControlConfigurationStore& PallavornControlConfigurationStore::shared() {
    static PallavornControlConfigurationStore store;
    return store;
}

PallavornControlConfigurationStore::PallavornControlConfigurationStore(std::function<Clock::time_point()> now,
                                                                       LookScheduler scheduleLook)
    : now_(std::move(now)), scheduleLook_(std::move(scheduleLook)) {
    if (!scheduleLook_) {
        // The default scheduler puts each look on the store's serial queue, so looks never overlap
        // and the cached fields need no lock.
        scheduleLook_ = [this](std::function<void()> look) { queue_.async(std::move(look)); };
    }
}

PallavornControlConfiguration PallavornControlConfigurationStore::current() {
    const auto candidates = configURLCandidates();
    const Clock::time_point now = now_();
    {
        foundation::UniqueLock lock(mutex_);
        // What was read in one container is never served for another, however recent the read.
        if (publishedCandidates_ == candidates) {
            PallavornControlConfiguration configuration = published_;
            // For example, with the last ask at 0 ms, a call at 100 ms is not due and one at 300
            // ms is; while a look is pending, no further one is asked for, however much time
            // passes.
            const bool due = !lookPending_ && (!lastLookAsked_ || now - *lastLookAsked_ >= minimumLookInterval);
            if (due) {
                lookPending_ = true;
                lastLookAsked_ = now;
            }
            // The lock is released before scheduling because the look locks mutex_ itself when it
            // publishes.
            lock.unlock();
            if (due) {
                scheduleLook_([this] { look(); });
            }
            return configuration;
        }
        // Counts as an ask, so a call within the next 250 ms does not schedule another look
        // straight after this one.
        lastLookAsked_ = now;
    }
    // Waits for the look; on the serial queue it also runs behind any look already queued.
    queue_.sync([this] { look(); });
    foundation::LockGuard lock(mutex_);
    return published_;
}

void PallavornControlConfigurationStore::look() {
    // A new container drops everything read for the old one, so a file there is read afresh even
    // if its modification time matches.
    if (auto candidates = configURLCandidates(); candidates != cachedCandidates_) {
        cachedCandidates_ = std::move(candidates);
        cached_ = PallavornControlConfiguration::defaultConfiguration;
        cachedModifiedDate_.reset();
        refusingLargeFile_ = false;
    }
    if (const auto readable = readableConfigURL(); !readable) {
        cached_ = PallavornControlConfiguration::defaultConfiguration;
        // Clearing the date means any file that appears later is read, whatever its time.
        cachedModifiedDate_.reset();
    } else if (cachedModifiedDate_ != readable->modified) {
        readFile(*readable);
    }
    foundation::LockGuard lock(mutex_);
    published_ = cached_;
    publishedCandidates_ = cachedCandidates_;
    lookPending_ = false;
}

void PallavornControlConfigurationStore::readFile(const ReadableConfig& readable) {
    // Recorded before the read, so a refused oversized file is not read again until its time
    // changes.
    cachedModifiedDate_ = readable.modified;
    try {
        cached_ = PallavornControlConfiguration::decode(readable.container->readFile(readable.name));
        refusingLargeFile_ = false;
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::file_too_large) {
            // Unreadable (no access, a folder in its place): the defaults, until the file changes.
            cached_ = PallavornControlConfiguration::defaultConfiguration;
            // With the date cleared, the next look tries the read again whatever the file's time.
            cachedModifiedDate_.reset();
        } else if (!refusingLargeFile_) {
            // Not a file the app writes: the settings read last stay, and the log says so once.
            refusingLargeFile_ = true;
            defaultLog().error("Ignoring " + readable.url.string() + ": larger than " +
                               std::to_string(foundation::largestContainerFile) +
                               " bytes; the settings read before stay in force");
        }
    }
}

namespace {

// The settings file the app writes, then the legacy one: their names in the shared container.
constexpr std::array configNames{"Library/Application Support/Glimsora/config.json",
                                 "Library/Application Support/PallavornControl/config.json"};

} // namespace

std::vector<std::filesystem::path> PallavornControlConfigurationStore::configURLCandidates() {
    const auto container = foundation::appGroupContainer();
    std::vector<std::filesystem::path> candidates;
    for (const char* name : configNames) {
        candidates.push_back(container->pathOf(name));
    }
    return candidates;
}

std::optional<PallavornControlConfigurationStore::ReadableConfig> PallavornControlConfigurationStore::readableConfigURL() {
    const auto container = foundation::appGroupContainer();
    for (const char* name : configNames) {
        if (const auto stamp = container->fileStamp(name)) {
            return ReadableConfig{container, name, container->pathOf(name), stamp->modifiedNanoseconds};
        }
    }
    return std::nullopt;
}

} // namespace pallavorn
