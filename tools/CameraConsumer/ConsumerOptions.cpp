#include "tools/CameraConsumer/ConsumerOptions.hpp"

#include <charconv>
#include <stdexcept>

namespace consumer {

const char* const usageText =
    "usage: glimsora-camera-consumer [--socket PATH] [--list] [--format INDEX] [--fps RATE]\n"
    "                                [--frames COUNT] [--timeout SECONDS] [--png FILE]\n"
    "Lists the Glimsora camera's formats, streams COUNT frames (100 by default) and prints the\n"
    "frame rate and latency; --png saves the last frame.\n";

namespace {

template <typename Number>
Number parseNumber(const std::string& option, const std::string& text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        throw std::invalid_argument(option + " needs a number, not \"" + text + "\"");
    }
    return value;
}

} // namespace

ConsumerOptions parseConsumerOptions(const std::vector<std::string>& arguments) {
    ConsumerOptions options;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& option = arguments[index];
        if (option == "--list") {
            options.listOnly = true;
            continue;
        }
        if (index + 1 >= arguments.size()) {
            throw std::invalid_argument(option == "--help" ? "" : "unknown option or missing value: " + option);
        }
        const std::string& value = arguments[++index];
        if (option == "--socket") {
            options.socketPath = value;
        } else if (option == "--format") {
            options.formatIndex = parseNumber<int>(option, value);
        } else if (option == "--fps") {
            options.framesPerSecond = parseNumber<double>(option, value);
            if (*options.framesPerSecond <= 0) {
                throw std::invalid_argument("--fps needs a rate above 0");
            }
        } else if (option == "--frames") {
            options.frameCount = parseNumber<int>(option, value);
            if (options.frameCount < 1) {
                throw std::invalid_argument("--frames needs at least 1");
            }
        } else if (option == "--timeout") {
            options.frameTimeoutSeconds = parseNumber<double>(option, value);
            if (options.frameTimeoutSeconds <= 0) {
                throw std::invalid_argument("--timeout needs a time above 0");
            }
        } else if (option == "--png") {
            options.pngPath = value;
        } else {
            throw std::invalid_argument("unknown option: " + option);
        }
    }
    return options;
}

} // namespace consumer
