#pragma once

#include "Platform/CameraExtension/Transport.hpp"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vcam::testing {

// A transport that records what the provider tells it and lets a test act as its clients.
class FakeTransport final : public Transport {
public:
    struct Delivery {
        std::string streamID;
        std::vector<std::string> clientIDs;
        video::SampleBufferRef sample;
    };

    // While held, every call that passes the gate waits there, so that a test can catch the
    // provider in the middle of that call.
    class Gate {
    public:
        void hold() {
            std::lock_guard lock(mutex_);
            held_ = true;
        }
        // Notifies under the lock: a call let through may end the transport, and this gate with
        // it, as soon as it can go on.
        void release() {
            std::lock_guard lock(mutex_);
            held_ = false;
            released_.notify_all();
        }
        int waitingCount() {
            std::lock_guard lock(mutex_);
            return waiting_;
        }
        void pass() {
            std::unique_lock lock(mutex_);
            ++waiting_;
            released_.wait(lock, [&] { return !held_; });
            --waiting_;
        }

    private:
        std::mutex mutex_;
        std::condition_variable released_;
        bool held_ = false;
        int waiting_ = 0;
    };

    explicit FakeTransport(std::string name) : name_(std::move(name)) {}

    std::string name() const override { return name_; }

    void start(TransportHost& host) override {
        std::lock_guard lock(mutex_);
        ++starts_;
        if (!startFailure_.empty()) {
            throw std::runtime_error(startFailure_);
        }
        host_ = &host;
    }

    void stop() override {
        std::vector<std::string> clients;
        {
            std::lock_guard lock(mutex_);
            clients.swap(connected_);
        }
        for (const auto& clientID : clients) {
            host_->disconnectClient(clientID);
        }
        std::lock_guard lock(mutex_);
        host_ = nullptr;
    }

    void send(const std::string& streamID, const std::vector<std::string>& clientIDs,
              const video::SampleBufferRef& sample) override {
        sends.pass();
        std::lock_guard lock(mutex_);
        deliveries_.push_back({streamID, clientIDs, sample});
    }

    void propertiesChanged(const std::string& streamID, const StreamProperties& properties) override {
        std::lock_guard lock(mutex_);
        announcements_.emplace_back(streamID, properties);
    }

    void streamsChanged() override {
        streamChanges.pass();
        std::lock_guard lock(mutex_);
        ++streamChanges_;
    }

    // Acting as a client.
    StreamingClient connect(const std::string& clientID, pid_t pid = 100) {
        StreamingClient client{clientID, pid, "consumer"};
        host().connectClient(client);
        std::lock_guard lock(mutex_);
        connected_.push_back(clientID);
        return client;
    }

    TransportHost& host() {
        std::lock_guard lock(mutex_);
        if (host_ == nullptr) {
            throw std::logic_error("the transport does not serve");
        }
        return *host_;
    }

    std::vector<Delivery> takeDeliveries() {
        std::lock_guard lock(mutex_);
        return std::exchange(deliveries_, {});
    }

    std::vector<std::pair<std::string, StreamProperties>> takeAnnouncements() {
        std::lock_guard lock(mutex_);
        return std::exchange(announcements_, {});
    }

    // Until cleared, start() fails with this text.
    void setStartFailure(std::string failure) {
        std::lock_guard lock(mutex_);
        startFailure_ = std::move(failure);
    }

    Gate sends;
    Gate streamChanges;

    int startCount() {
        std::lock_guard lock(mutex_);
        return starts_;
    }

    int streamChangeCount() {
        std::lock_guard lock(mutex_);
        return streamChanges_;
    }

private:
    std::string startFailure_;
    int starts_ = 0;
    int streamChanges_ = 0;
    std::vector<Delivery> deliveries_;
    std::vector<std::pair<std::string, StreamProperties>> announcements_;

    std::string name_;
    std::mutex mutex_;
    TransportHost* host_ = nullptr;
    std::vector<std::string> connected_;
};

} // namespace vcam::testing
