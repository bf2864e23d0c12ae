#include "PallavornCore/Services/LocalBackendConfig.hpp"

#include "Platform/Foundation/FileIO.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace pallavorn {

namespace {

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmedOfWhitespace(const std::string& text) {
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    return first < last ? std::string(first, last) : std::string();
}

bool isLoopbackHost(const std::string& host) {
    const std::string lower = lowercased(host);
    return lower == "localhost" || lower == "127.0.0.1" || lower == "::1";
}

} // namespace

foundation::URL LocalBackendConfig::telemetryTokenURL() const {
    return backendBaseURL.appendingPathComponent("api").appendingPathComponent("telemetryToken");
}

foundation::URL LocalBackendConfig::telemetryBatchURL() const {
    return backendBaseURL.appendingPathComponent("api").appendingPathComponent("telemetryBatch");
}

std::optional<LocalBackendConfig> LocalBackendConfig::load(const std::filesystem::path& directory) {
    std::string contents;
    try {
        contents = foundation::readFile(directory / fileName);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    const auto document = nlohmann::json::parse(contents, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) {
        return std::nullopt;
    }
    const auto value = document.find("backendBaseUrl");
    if (value == document.end() || !value->is_string()) {
        return std::nullopt;
    }
    const std::string text = trimmedOfWhitespace(value->get<std::string>());
    if (text.empty()) {
        return std::nullopt;
    }
    const auto url = foundation::URL::parse(text);
    if (!url || !url->scheme() || lowercased(*url->scheme()) != "http") {
        return std::nullopt;
    }
    if (!url->host() || !isLoopbackHost(*url->host())) {
        return std::nullopt;
    }
    return LocalBackendConfig{*url};
}

} // namespace pallavorn
