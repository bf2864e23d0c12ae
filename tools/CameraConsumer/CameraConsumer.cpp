// glimsora-camera-consumer: watches the Glimsora camera through the daemon's socket.

#include "Platform/CameraExtension/Socket/CameraClient.hpp"
#include "Platform/CoreVideo/FourCC.hpp"
#include "Platform/Foundation/HostClock.hpp"
#include "Platform/Graphics/PNGCodec.hpp"
#include "tools/CameraConsumer/ConsumerOptions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

using vcam::socket::CameraClient;
using vcam::socket::ReceivedFrame;

void printFormats(const std::vector<vcam::StreamFormat>& formats, std::optional<int> activeIndex) {
    for (std::size_t index = 0; index < formats.size(); ++index) {
        const vcam::StreamFormat& format = formats[index];
        const vcam::VideoFormatDescription& description = format.formatDescription;
        const double fastest = 1 / format.minFrameDuration.seconds();
        const double slowest = 1 / format.maxFrameDuration.seconds();
        std::printf("%c %zu: %dx%d %s %.2f-%.2f fps\n", activeIndex == static_cast<int>(index) ? '*' : ' ', index,
                    description.width, description.height, video::fourCCText(description.pixelFormat).c_str(),
                    slowest, fastest);
    }
}

void savePNG(const ReceivedFrame& frame, const std::filesystem::path& path) {
    const vcam::socket::FrameNotice& notice = frame.notice;
    if (notice.pixelFormat != video::kPixelFormat32BGRA ||
        static_cast<std::uint64_t>(notice.bytesPerRow) * notice.height > frame.pixels.size() ||
        notice.bytesPerRow < static_cast<std::uint64_t>(notice.width) * 4) {
        throw std::runtime_error("the last frame is not a BGRA image that can be saved");
    }
    graphics::Image image;
    image.width = notice.width;
    image.height = notice.height;
    image.rgba.resize(static_cast<std::size_t>(notice.width) * notice.height * 4);
    for (int y = 0; y < notice.height; ++y) {
        const std::uint8_t* source = frame.pixels.data() + static_cast<std::size_t>(y) * notice.bytesPerRow;
        for (int x = 0; x < notice.width; ++x) {
            std::uint8_t* target = image.pixel(x, y);
            target[0] = source[x * 4 + 2];
            target[1] = source[x * 4 + 1];
            target[2] = source[x * 4];
            target[3] = source[x * 4 + 3];
        }
    }
    graphics::writePNG(image, path);
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(std::lround(fraction * static_cast<double>(values.size() - 1)))];
}

int run(const consumer::ConsumerOptions& options) {
    CameraClient client(options.socketPath.value_or(vcam::socket::defaultSocketPath()));
    if (client.streamIDs().empty()) {
        throw std::runtime_error("the camera has no stream");
    }
    const std::string streamID = client.streamIDs().front();
    printFormats(client.formats(streamID), client.properties(streamID).activeFormatIndex);
    if (options.listOnly) {
        return 0;
    }
    if (options.formatIndex || options.framesPerSecond) {
        vcam::StreamProperties requested;
        requested.activeFormatIndex = options.formatIndex;
        if (options.framesPerSecond) {
            requested.frameDuration = video::MediaTime::fromSeconds(1 / *options.framesPerSecond, 1000000);
        }
        client.setProperties(streamID, requested);
    }

    client.startStream(streamID);
    std::printf("Streaming %d frames...\n", options.frameCount);
    std::fflush(stdout);
    const auto timeout = std::chrono::milliseconds(std::lround(options.frameTimeoutSeconds * 1000));
    std::vector<double> latencies;
    std::optional<ReceivedFrame> last;
    std::uint64_t firstNanoseconds = 0;
    std::uint64_t skipped = 0;
    for (int count = 0; count < options.frameCount; ++count) {
        std::optional<ReceivedFrame> frame = client.nextFrame(timeout);
        if (!frame) {
            throw std::runtime_error("no frame came within " + std::to_string(options.frameTimeoutSeconds) + " s");
        }
        if (last && frame->notice.sequence > last->notice.sequence + 1) {
            skipped += frame->notice.sequence - last->notice.sequence - 1;
        }
        if (count == 0) {
            firstNanoseconds = frame->receivedNanoseconds;
        }
        // Time stamps are on the host clock, so their age is the way through the daemon.
        if (frame->notice.timeStamp.isValid()) {
            latencies.push_back(static_cast<double>(frame->receivedNanoseconds) / 1e6 -
                                frame->notice.timeStamp.seconds() * 1e3);
        }
        last = std::move(frame);
    }
    client.stopStream(streamID);

    const double seconds = static_cast<double>(last->receivedNanoseconds - firstNanoseconds) / 1e9;
    std::printf("Received %d frames of %dx%d %s", options.frameCount, last->notice.width, last->notice.height,
                video::fourCCText(last->notice.pixelFormat).c_str());
    if (options.frameCount > 1 && seconds > 0) {
        std::printf(" at %.2f fps", (options.frameCount - 1) / seconds);
    }
    std::printf(", %llu skipped\n", static_cast<unsigned long long>(skipped));
    if (!latencies.empty()) {
        std::printf("Latency from time stamp: p50 %.2f ms, p95 %.2f ms, max %.2f ms\n", percentile(latencies, 0.5),
                    percentile(latencies, 0.95), percentile(latencies, 1));
    }
    if (options.pngPath) {
        savePNG(*last, *options.pngPath);
        std::printf("Saved the last frame to %s\n", options.pngPath->c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    consumer::ConsumerOptions options;
    try {
        options = consumer::parseConsumerOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& error) {
        if (error.what()[0] != '\0') {
            std::fprintf(stderr, "glimsora-camera-consumer: %s\n", error.what());
        }
        std::fputs(consumer::usageText, stderr);
        return 2;
    }
    try {
        return run(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "glimsora-camera-consumer: %s\n", error.what());
        return 1;
    }
}
