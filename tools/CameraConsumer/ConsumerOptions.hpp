#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace consumer {

struct ConsumerOptions {
    std::optional<std::filesystem::path> socketPath;
    bool listOnly = false;
    std::optional<int> formatIndex;
    std::optional<double> framesPerSecond;
    int frameCount = 100;
    double frameTimeoutSeconds = 10;
    std::optional<std::filesystem::path> pngPath;
};

extern const char* const usageText;

// The options of the command line (without the program name); throws std::invalid_argument
// naming what is wrong.
ConsumerOptions parseConsumerOptions(const std::vector<std::string>& arguments);

} // namespace consumer
