#pragma once

#include "Platform/CameraExtension/Socket/Protocol.hpp"
#include "Platform/CameraExtension/Socket/SocketTransport.hpp"
#include "Platform/CameraExtension/Socket/tests/FakeTransportHost.hpp"
#include "Platform/Foundation/Log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace vcam::testing {

// Raw message bytes, for tests that speak to the daemon without a CameraClient.
inline std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> first, const std::vector<std::uint8_t>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

inline std::vector<std::uint8_t> hello() { return socket::encodeMessage(socket::Hello{}); }

inline std::vector<std::uint8_t> streamRequest(socket::MessageType type) {
    return socket::encodeMessage(socket::StreamRequest{type, FakeTransportHost::streamID});
}

// True when the daemon closes the connection (whatever it answered first) within `timeout`; with
// no time at all, when it has closed it already.
inline bool closedByDaemon(int descriptor, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::uint8_t buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiting{descriptor, POLLIN, 0};
        if (poll(&waiting, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0))) <= 0) {
            return false;
        }
        const ssize_t received = recv(descriptor, buffer, sizeof buffer, 0);
        if (received == 0 || (received < 0 && errno == ECONNRESET)) {
            return true;
        }
        if (received < 0) {
            return false;
        }
    }
}

// A frame whose bytes follow from `seed`, so a receiver can check every one.
inline video::SampleBufferRef makeFrame(int width, int height, std::uint8_t seed) {
    video::PixelBufferRef image = video::PixelBuffer::create(width, height, video::kPixelFormat32BGRA).buffer;
    {
        video::PixelBufferLock lock(*image);
        auto* bytes = lock.data<std::uint8_t>();
        for (std::size_t index = 0; index < image->dataSize(); ++index) {
            bytes[index] = static_cast<std::uint8_t>(index * 7 + seed);
        }
    }
    return video::makeSampleBuffer(image, video::MediaTime::make(seed, 30), video::MediaTime::make(1, 30));
}

inline bool frameBytesMatch(const std::vector<std::uint8_t>& pixels, std::uint8_t seed) {
    for (std::size_t index = 0; index < pixels.size(); ++index) {
        if (pixels[index] != static_cast<std::uint8_t>(index * 7 + seed)) {
            return false;
        }
    }
    return true;
}

// A socket transport serving a fake host from a fresh folder, with the log kept for checks.
class SocketTransportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char folderTemplate[] = "/tmp/glimsora-socket-XXXXXX";
        ASSERT_NE(mkdtemp(folderTemplate), nullptr);
        folder_ = folderTemplate;
        foundation::Logger::setSink([this](const foundation::LogRecord& record) {
            std::lock_guard lock(logMutex_);
            log_.push_back(record.message);
        });
        transport_ = std::make_unique<SocketTransport>(folder_ / "glimsora" / "camera.sock", limits());
        transport_->start(host_);
    }

    void TearDown() override {
        transport_.reset();
        foundation::Logger::setSink({});
        std::filesystem::remove_all(folder_);
    }

    // The server's limits for the fixture's tests.
    virtual socket::ServerLimits limits() const { return {}; }

    std::filesystem::path socketPath() const { return transport_->socketPath(); }

    // Sends a frame to the clients that stream, as the provider does.
    void sendFrame(const video::SampleBufferRef& frame) {
        transport_->send(FakeTransportHost::streamID, host_.streaming(), frame);
    }

    std::vector<std::string> logLines(const std::string& containing) {
        std::lock_guard lock(logMutex_);
        std::vector<std::string> lines;
        for (const std::string& line : log_) {
            if (line.find(containing) != std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    std::filesystem::path folder_;
    FakeTransportHost host_;
    std::unique_ptr<SocketTransport> transport_;
    std::mutex logMutex_;
    std::vector<std::string> log_;
};

} // namespace vcam::testing
