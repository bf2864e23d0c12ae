// Figures of the camera transports: BGRA to YUYV for the loopback device, and how long a frame
// takes from the daemon's send() to a socket client, both at 1920x1080.

#include "Platform/CameraExtension/Loopback/YUYVConversion.hpp"
#include "Platform/CameraExtension/Socket/CameraClient.hpp"
#include "Platform/CameraExtension/Socket/SocketTransport.hpp"
#include "Platform/CoreVideo/FourCC.hpp"
#include "Platform/Foundation/HostClock.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

constexpr int width = 1920;
constexpr int height = 1080;

struct Summary {
    double p50 = 0;
    double p95 = 0;
    double max = 0;
};

Summary summarise(std::vector<double> milliseconds) {
    std::sort(milliseconds.begin(), milliseconds.end());
    const auto at = [&](double fraction) {
        return milliseconds[static_cast<std::size_t>(fraction * static_cast<double>(milliseconds.size() - 1))];
    };
    return {at(0.5), at(0.95), milliseconds.back()};
}

void benchConversion() {
    const std::size_t sourceRow = width * 4;
    const std::size_t targetRow = width * 2;
    std::vector<std::uint8_t> bgra(sourceRow * height);
    for (std::size_t index = 0; index < bgra.size(); ++index) {
        bgra[index] = static_cast<std::uint8_t>(index * 31 + index / 4096);
    }
    std::vector<std::uint8_t> yuyv(targetRow * height);
    std::vector<double> times;
    for (int run = 0; run < 300; ++run) {
        const std::uint64_t start = foundation::hostTimeNanoseconds();
        vcam::loopback::convertBGRAToYUYV(bgra.data(), sourceRow, yuyv.data(), targetRow, width, height);
        times.push_back(foundation::millisecondsSince(start));
    }
    const Summary summary = summarise(times);
    std::printf("BGRA to YUYV 1920x1080, one thread: p50 %.3f ms, p95 %.3f ms, max %.3f ms\n", summary.p50,
                summary.p95, summary.max);
}

// One stream of one 1920x1080 format; every client may start. It remembers the one client.
class BenchHost : public vcam::TransportHost {
public:
    std::vector<vcam::DeviceDescription> devices() override {
        return {{"bench", "Glimsora", std::nullopt, std::nullopt, {{"bench", "Glimsora.Video"}}}};
    }
    std::vector<vcam::StreamFormat> formats(const std::string&) override {
        return {{{video::kPixelFormat32BGRA, width, height}, video::MediaTime::make(1, 30),
                 video::MediaTime::make(1, 30)}};
    }
    vcam::StreamProperties properties(const std::string&) override { return {0, video::MediaTime::make(1, 30), {}}; }
    void setProperties(const std::string&, const std::string&, const vcam::StreamProperties&) override {}
    void connectClient(const vcam::StreamingClient& client) override { clientID = client.clientID; }
    void disconnectClient(const std::string&) override {}
    void startStream(const std::string&, const std::string&) override {}
    void stopStream(const std::string&, const std::string&) override {}

    std::string clientID;
};

void benchSocketHandOff() {
    char folderTemplate[] = "/tmp/glimsora-bench-XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr) {
        std::perror("mkdtemp");
        return;
    }
    const std::filesystem::path folder = folderTemplate;
    BenchHost host;
    vcam::SocketTransport transport(folder / "camera.sock");
    transport.start(host);
    vcam::socket::CameraClient client(transport.socketPath());
    client.startStream("bench");

    video::PixelBufferRef image = video::PixelBuffer::create(width, height, video::kPixelFormat32BGRA).buffer;
    std::vector<double> noticeTimes;
    std::vector<double> copiedTimes;
    for (int run = 0; run < 200; ++run) {
        // The time stamp is the moment of sending, on the clock the client stamps arrivals with.
        const std::uint64_t sent = foundation::hostTimeNanoseconds();
        transport.send("bench", {host.clientID}, video::makeSampleBuffer(image, video::MediaTime::fromHostNanoseconds(sent)));
        const std::optional<vcam::socket::ReceivedFrame> frame = client.nextFrame(std::chrono::seconds(5));
        if (!frame) {
            std::printf("socket hand-off: a frame did not arrive\n");
            break;
        }
        noticeTimes.push_back(static_cast<double>(frame->receivedNanoseconds - sent) / 1e6);
        copiedTimes.push_back(foundation::millisecondsSince(sent));
        // About 60 frames a second, as a camera would send them.
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    client.stopStream("bench");
    transport.stop();
    std::filesystem::remove_all(folder);
    if (noticeTimes.empty()) {
        return;
    }
    const Summary notice = summarise(noticeTimes);
    const Summary copied = summarise(copiedTimes);
    std::printf("Socket hand-off 1920x1080 BGRA, send() to the client's frame notice: p50 %.3f ms, p95 %.3f ms, "
                "max %.3f ms\n",
                notice.p50, notice.p95, notice.max);
    std::printf("Socket hand-off 1920x1080 BGRA, send() to the frame copied out by the client: p50 %.3f ms, "
                "p95 %.3f ms, max %.3f ms\n",
                copied.p50, copied.p95, copied.max);
}

} // namespace

int main() {
    benchConversion();
    benchSocketHandOff();
    return 0;
}
