/*
 * Reads the local back-end file and builds the endpoint addresses from its base URL. load checks
 * in order and returns nothing at the first check that fails: a readable file, a JSON object, a
 * non-empty trimmed "backendBaseUrl" string, an http scheme and a loopback host. Only after all of
 * these pass does it copy the optional key. The URL accessors append fixed path parts to the base.
 * configuredTelemetryBatchURL falls back to the production address whenever load returns nothing.
 */
#include "PallavornCore/Services/LocalBackendConfig.hpp"

#include "Platform/Foundation/AsciiText.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/UserDefaults.hpp"

#include <nlohmann/json.hpp>

namespace pallavorn {

namespace {

// The whole host is compared after lowercasing, so "LOCALHOST" passes but "localhost.example.org"
// does not.
bool isLoopbackHost(const std::string& host) {
    const std::string lower = foundation::asciiLowercased(host);
    return lower == "localhost" || lower == "127.0.0.1" || lower == "::1";
}

} // namespace

foundation::URL LocalBackendConfig::telemetryTokenURL() const {
    return backendBaseURL.appendingPathComponent("api").appendingPathComponent("telemetryToken");
}

foundation::URL LocalBackendConfig::telemetryBatchURL() const {
    return backendBaseURL.appendingPathComponent("api").appendingPathComponent("telemetryBatch");
}

foundation::URL LocalBackendConfig::authLoginURL() const {
    return backendBaseURL.appendingPathComponent("desktop-login");
}

std::optional<LocalBackendConfig> LocalBackendConfig::load(const std::filesystem::path& directory) {
    std::string contents;
    try {
        contents = foundation::readFile(directory / fileName);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    // With exceptions off, malformed text parses to a discarded value that is_object rejects. Bad
    // JSON therefore ends as nullopt instead of throwing.
    const auto document = nlohmann::json::parse(contents, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) {
        return std::nullopt;
    }
    const auto value = document.find("backendBaseUrl");
    if (value == document.end() || !value->is_string()) {
        return std::nullopt;
    }
    const std::string_view text = foundation::trimmed(value->get_ref<const std::string&>());
    if (text.empty()) {
        return std::nullopt;
    }
    const auto url = foundation::URL::parse(text);
    // The scheme is lowercased before the comparison, so "HTTP" passes while "https" is refused.
    if (!url || !url->scheme() || foundation::asciiLowercased(*url->scheme()) != "http") {
        return std::nullopt;
    }
    if (!url->host() || !isLoopbackHost(*url->host())) {
        return std::nullopt;
    }
    LocalBackendConfig config{*url, std::nullopt};
    if (const auto key = document.find("webApiKey"); key != document.end() && key->is_string()) {
        config.webAPIKey = key->get<std::string>();
    }
    return config;
}

foundation::URL configuredTelemetryBatchURL(const foundation::URL& production) {
    const auto local = LocalBackendConfig::load(foundation::UserDefaults::standard().fileURL().parent_path());
    return local ? local->telemetryBatchURL() : production;
}

} // namespace pallavorn
