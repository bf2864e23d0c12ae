#pragma once

#include "Platform/CameraExtension/Loopback/LoopbackDiscovery.hpp"
#include "Platform/CameraExtension/Loopback/LoopbackWriter.hpp"
#include "Platform/CameraExtension/Transport.hpp"

#include <filesystem>
#include <functional>
#include <memory>

namespace vcam {

struct LoopbackOptions {
    loopback::DeviceTree deviceTree = loopback::systemDeviceTree();
    std::filesystem::path procRoot = "/proc";
    // Opens the node as its producer; throws std::system_error.
    std::function<std::unique_ptr<loopback::LoopbackOutput>(const std::filesystem::path& node,
                                                            const loopback::OutputFormat& format)>
        openOutput = [](const std::filesystem::path& node, const loopback::OutputFormat& format) {
            return std::make_unique<loopback::LoopbackWriter>(node, format);
        };
};

// Shows the camera on the v4l2loopback node labelled "Glimsora", so that video-call apps and
// browsers list it. Holds the node as its one producer and keeps a black frame on it while
// nobody reads; for readers, a frame that is late shows the last one again. Every reader is a client of the host: one that appears is connected and started
// on the first stream of the first device, one that goes away is disconnected.
//
// Readers come from the module's client-usage events where it has them (0.13 and later);
// otherwise from /proc: the processes holding the node open, those with it mapped being the
// readers, checked when the node is opened or closed and every 500 ms while another process
// holds it. Without the module the transport waits, and attaches within 2 s of the node appearing.
class LoopbackTransport final : public Transport {
public:
    LoopbackTransport();
    explicit LoopbackTransport(LoopbackOptions options);
    ~LoopbackTransport() override;

    std::string name() const override { return "loopback"; }
    // Throws std::system_error only when it cannot watch for the device at all.
    void start(TransportHost& host) override;
    void stop() override;
    void send(const std::string& streamID, const std::vector<std::string>& clientIDs,
              const video::SampleBufferRef& sample) override;
    void propertiesChanged(const std::string& streamID, const StreamProperties& properties) override;
    void streamsChanged() override;

private:
    struct State;
    LoopbackOptions options_;
    std::unique_ptr<State> state_;
};

} // namespace vcam
