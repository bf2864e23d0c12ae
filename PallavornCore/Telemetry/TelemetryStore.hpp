#pragma once

#include "Platform/Foundation/ContainerFiles.hpp"
#include "Platform/Foundation/ISO8601.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Mutex.hpp"
#include "Platform/Foundation/URL.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pallavorn::telemetry {

// The files of the telemetry folder, shared by the camera daemon and the app.
namespace files {
inline constexpr const char* usageQueue = "usage-queue.json";
inline constexpr const char* backendBackoff = "backend-backoff.json";
inline constexpr const char* policy = "telemetry-policy.json";
inline constexpr const char* policyUpload = "telemetry-policy-upload.json";
inline constexpr const char* previewPolicyUpload = "preview-telemetry-policy-upload.json";
inline constexpr const char* token = "telemetry-token.json";
inline constexpr const char* installID = "install-id.txt";
inline constexpr const char* userID = "user-id.txt";
} // namespace files

// A telemetry folder: `name` inside `container`, which its files are reached through.
struct TelemetryFolder {
    std::shared_ptr<const foundation::HeldContainer> container;
    std::filesystem::path name;

    // Where it is, to show.
    std::filesystem::path path() const { return container->pathOf(name); }
};

// "Library/Application Support/Glimsora/Telemetry" in the shared container.
TelemetryFolder telemetryFolder();

// The current time; tests inject a clock of their own.
using Now = std::function<foundation::Date()>;
Now systemNow();

// A telemetry folder seen by one client: reads treat a missing, unreadable, malformed or too large
// (foundation::largestContainerFile) file as absent and never fail; writes replace whole files
// atomically and log their failures instead of throwing, so telemetry never disturbs the program
// that sends it. The files are reached through the folder's container (foundation::HeldContainer),
// never through a link. A JSON file is parsed once per change and kept: every write makes a new
// file.
class TelemetryStore {
public:
    // `writeFailureMessage` starts the log line of a failed write; the error's text follows.
    TelemetryStore(TelemetryFolder folder, Now now, foundation::Logger logger, std::string writeFailureMessage);

    const TelemetryFolder& folder() const { return folder_; }
    foundation::Date now() const { return now_(); }

    std::optional<nlohmann::json> readJSON(std::string_view fileName) const;
    // Compact JSON with sorted keys, after creating the folder; false (and logged) on failure.
    bool writeJSON(const nlohmann::json& value, std::string_view fileName) const;
    void remove(std::string_view fileName) const;

    // "install-id.txt" trimmed; a new UUID written there when it is missing or blank (a failed
    // write is ignored: the new identifier is still returned).
    std::string installID() const;
    // "install-id.txt" trimmed; nothing when missing, unreadable or blank. Makes nothing.
    std::optional<std::string> storedInstallID() const;
    // "user-id.txt" trimmed; nothing when missing or blank.
    std::optional<std::string> userID() const;
    // The "telemetryToken" text of "telemetry-token.json" when it has 32 to 256 characters.
    std::optional<std::string> telemetryToken() const;

private:
    std::optional<std::string> readTrimmedText(std::string_view fileName) const;

    // A JSON file as last parsed (nothing when it was no JSON or could not be read), and which file
    // that was.
    struct ParsedFile {
        foundation::FileStamp stamp;
        std::optional<nlohmann::json> value;
    };

    TelemetryFolder folder_;
    Now now_;
    foundation::Logger logger_;
    std::string writeFailureMessage_;
    mutable foundation::Mutex parsedMutex_;
    mutable std::map<std::string, ParsedFile, std::less<>> parsed_ GLIMSORA_GUARDED_BY(parsedMutex_);
};

// A time read from a telemetry file or answer: ISO 8601 with or without fractional seconds.
std::optional<foundation::Date> parseTelemetryDate(const nlohmann::json& value);

// Plain http to "localhost", "127.0.0.1" or "::1" (any case); an https URL is never local.
bool isLocalTelemetryEndpoint(const foundation::URL& url);

} // namespace pallavorn::telemetry
