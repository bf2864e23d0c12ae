/*
 * A fake TransportHost for the socket tests: it serves one device whose streams come from
 * `streamIDs_`, with two BGRA formats at indices 0 and 1. Every call runs under `mutex_` and is
 * written into a list that the accessors copy out, so tests can read it while server threads keep
 * calling. A client that is still in `streaming_` when it disconnects is erased there and counted
 * as one stop, exactly as `stopStream` does, so a client is never stopped twice.
 * `holdPropertyReads` blocks `properties()` so that tests can pile up unanswered requests.
 * `waitUntil` polls a condition for the tests.
 */
#pragma once

#include "Platform/CameraExtension/Transport.hpp"
#include "Platform/CoreVideo/FourCC.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vcam::testing {

// A host with one device of one stream of two BGRA formats. It records what it is asked for and,
// like the provider, turns the disconnection of a streaming client into one stop.
class FakeTransportHost : public TransportHost {
public:
    // The only ID that `checkStream` accepts, whatever `setStreamIDs` has listed.
    static constexpr const char* streamID = "60A7D62E-327D-4812-9B08-7D1B31A74F58";

    // Built fresh from `streamIDs_` on each call, so `setStreamIDs` changes what the next call
    // returns; an empty list gives one device with no streams.
    std::vector<DeviceDescription> devices() override {
        std::lock_guard lock(mutex_);
        DeviceDescription device{"4D90E78E-B394-4DA7-A6DF-AC04B93F3B25", "Glimsora", "Durnvexel", "Glimsora", {}};
        for (const std::string& id : streamIDs_) {
            device.streams.push_back({id, "Glimsora.Video"});
        }
        return {device};
    }

    // Two entries, so the valid active format indices are 0 and 1, as `setProperties` checks.
    std::vector<StreamFormat> formats(const std::string& id) override {
        checkStream(id);
        return {
            {{video::kPixelFormat32BGRA, 1280, 720}, video::MediaTime::make(1, 1), video::MediaTime::make(1, 30)},
            {{video::kPixelFormat32BGRA, 640, 360}, video::MediaTime::make(1, 15), video::MediaTime::make(1, 30)},
        };
    }

    StreamProperties properties(const std::string& id) override {
        checkStream(id);
        std::unique_lock lock(mutex_);
        // Counted before the wait, so `propertyReads()` includes calls still blocked; an unknown
        // ID throws before it is counted.
        ++propertyReads_;
        // The wait releases `mutex_`, so every other method keeps working while reads are held.
        released_.wait(lock, [this] { return !holdingPropertyReads_; });
        return properties_;
    }

    void setProperties(const std::string& id, const std::string&, const StreamProperties& properties) override {
        checkStream(id);
        // Checked before any field changes, so a bad index leaves everything unchanged; for
        // example, index 2 throws "... index 2.".
        if (properties.activeFormatIndex && (*properties.activeFormatIndex < 0 || *properties.activeFormatIndex > 1)) {
            throw std::runtime_error("Invalid Glimsora active format index " +
                                     std::to_string(*properties.activeFormatIndex) + ".");
        }
        std::lock_guard lock(mutex_);
        // Only fields that are set are copied, so a partial request keeps the other stored values;
        // the second string argument is ignored.
        if (properties.activeFormatIndex) {
            properties_.activeFormatIndex = properties.activeFormatIndex;
        }
        if (properties.frameDuration) {
            properties_.frameDuration = properties.frameDuration;
        }
    }

    void connectClient(const StreamingClient& client) override {
        std::lock_guard lock(mutex_);
        connected_.push_back(client);
    }

    void disconnectClient(const std::string& clientID) override {
        std::lock_guard lock(mutex_);
        disconnected_.push_back(clientID);
        // `std::erase` removes every entry for the client and returns how many it removed; a
        // client that was stopped already gives 0 and adds no second stop.
        if (std::erase(streaming_, clientID) > 0) {
            stops_.push_back(clientID);
        }
    }

    void startStream(const std::string& id, const std::string& clientID) override {
        checkStream(id);
        std::lock_guard lock(mutex_);
        // Not deduplicated: two starts put the client in `streaming_` twice, and one stop then
        // erases both entries and records a single stop.
        starts_.push_back(clientID);
        streaming_.push_back(clientID);
    }

    void stopStream(const std::string& id, const std::string& clientID) override {
        checkStream(id);
        std::lock_guard lock(mutex_);
        if (std::erase(streaming_, clientID) > 0) {
            stops_.push_back(clientID);
        }
    }

    void setStreamIDs(std::vector<std::string> ids) {
        std::lock_guard lock(mutex_);
        streamIDs_ = std::move(ids);
    }
    // The accessors return copies taken under the lock, so a test never iterates a list that a
    // server thread is changing.
    std::vector<StreamingClient> connected() const {
        std::lock_guard lock(mutex_);
        return connected_;
    }
    std::vector<std::string> disconnected() const {
        std::lock_guard lock(mutex_);
        return disconnected_;
    }
    std::vector<std::string> starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    std::vector<std::string> stops() const {
        std::lock_guard lock(mutex_);
        return stops_;
    }
    std::vector<std::string> streaming() const {
        std::lock_guard lock(mutex_);
        return streaming_;
    }
    // While held, every properties() call waits: requests behind it pile up unanswered.
    void holdPropertyReads(bool hold) {
        {
            std::lock_guard lock(mutex_);
            holdingPropertyReads_ = hold;
        }
        // Notified after the lock is released; each waiter rechecks the flag, so a later
        // `hold(true)` keeps it blocked.
        released_.notify_all();
    }
    // properties() calls so far, those still waiting included.
    std::size_t propertyReads() const {
        std::lock_guard lock(mutex_);
        return propertyReads_;
    }

private:
    static void checkStream(const std::string& id) {
        if (id != streamID) {
            throw std::runtime_error("No stream " + id + ".");
        }
    }

    mutable std::mutex mutex_;
    // Starts at format 0 with two durations.
    StreamProperties properties_{0, video::MediaTime::make(1, 30), video::MediaTime::make(1, 1)};
    std::vector<std::string> streamIDs_{streamID};
    std::vector<StreamingClient> connected_;
    std::vector<std::string> disconnected_;
    std::vector<std::string> starts_;
    std::vector<std::string> stops_;
    std::vector<std::string> streaming_;
    std::size_t propertyReads_ = 0;
    bool holdingPropertyReads_ = false;
    std::condition_variable released_;
};

// Waits up to a minute, time enough on a loaded machine, for `condition`; true when it came.
inline bool waitUntil(const std::function<bool()>& condition) {
    // The condition is checked before the first sleep, so one that already holds returns true at
    // once; after that it is checked every 5 ms, about 12000 times before the deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace vcam::testing
