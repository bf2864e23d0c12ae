/*
 * Implements the store's file access inside the shared container. JSON reads go through a per-file
 * cache guarded by a mutex and keyed by the container's file stamp, so a file is parsed once until
 * it changes. Writes replace whole files and turn any failure into a log line and false, while
 * removals and text reads swallow system errors. It also supplies the identifiers, the upload
 * token, date parsing and the local-endpoint test.
 */
#include "PallavornCore/Telemetry/TelemetryStore.hpp"

#include "Platform/Foundation/AsciiText.hpp"
#include "Platform/Foundation/UUID.hpp"

#include <system_error>

namespace pallavorn::telemetry {

namespace fs = std::filesystem;

TelemetryFolder telemetryFolder() {
    return {foundation::appGroupContainer(), "Library/Application Support/Glimsora/Telemetry"};
}

Now systemNow() {
    return [] { return std::chrono::system_clock::now(); };
}

TelemetryStore::TelemetryStore(TelemetryFolder folder, Now now, foundation::Logger logger, std::string writeFailureMessage)
    : folder_(std::move(folder)),
      now_(std::move(now)),
      logger_(std::move(logger)),
      writeFailureMessage_(std::move(writeFailureMessage)) {}

std::optional<nlohmann::json> TelemetryStore::readJSON(std::string_view fileName) const {
    const fs::path name = folder_.name / fileName;
    const auto stamp = folder_.container->fileStamp(name);
    foundation::LockGuard lock(parsedMutex_);
    // A missing file also forgets its cached parse.
    if (!stamp) {
        parsed_.erase(std::string(fileName));
        return std::nullopt;
    }
    // A hit needs an equal stamp; because every write makes a new file, a rewritten file misses
    // and is parsed again.
    if (const auto found = parsed_.find(fileName); found != parsed_.end() && found->second.stamp == *stamp) {
        return found->second.value;
    }
    std::optional<nlohmann::json> value;
    try {
        auto json = nlohmann::json::parse(folder_.container->readFile(name), nullptr, false);
        // Malformed text is cached as nothing too, so it is not parsed again until its stamp
        // changes.
        if (!json.is_discarded()) value = std::move(json);
    } catch (const std::system_error&) {
        // Unreadable or too large: absent until it changes.
    }
    parsed_.insert_or_assign(std::string(fileName), ParsedFile{*stamp, value});
    return value;
}

bool TelemetryStore::writeJSON(const nlohmann::json& value, std::string_view fileName) const {
    try {
        // nlohmann's objects keep their keys sorted, so the text is the same for equal values.
        folder_.container->writeFileAtomically(folder_.name / fileName, value.dump());
        return true;
    } catch (const std::exception& error) {
        logger_.error(writeFailureMessage_ + error.what());
        return false;
    }
}

void TelemetryStore::remove(std::string_view fileName) const {
    try {
        folder_.container->removeFile(folder_.name / fileName);
    } catch (const std::system_error&) {
        // Left as it is: a later read still finds it and tries again.
    }
}

std::optional<std::string> TelemetryStore::readTrimmedText(std::string_view fileName) const {
    try {
        const std::string text(foundation::trimmed(folder_.container->readFile(folder_.name / fileName)));
        // Text that is only whitespace counts as missing.
        if (text.empty()) return std::nullopt;
        return text;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

std::string TelemetryStore::installID() const {
    // A missing or blank file leads to a new UUID.
    if (auto existing = storedInstallID()) return *existing;
    std::string identifier = foundation::makeUUIDString();
    try {
        // Written directly rather than through writeJSON, so a failure here is not logged.
        folder_.container->writeFileAtomically(folder_.name / files::installID, identifier);
    } catch (const std::system_error&) {
        // The identifier still serves this event; the next one makes another.
    }
    return identifier;
}

std::optional<std::string> TelemetryStore::storedInstallID() const { return readTrimmedText(files::installID); }

std::optional<std::string> TelemetryStore::userID() const { return readTrimmedText(files::userID); }

std::optional<std::string> TelemetryStore::telemetryToken() const {
    const auto file = readJSON(files::token);
    if (!file || !file->is_object()) return std::nullopt;
    const auto token = file->find("telemetryToken");
    if (token == file->end() || !token->is_string()) return std::nullopt;
    const auto& text = token->get_ref<const std::string&>();
    // Both bounds are inclusive: 32 and 256 characters are accepted, 31 is not.
    if (text.size() < 32 || text.size() > 256) return std::nullopt;
    return text;
}

std::optional<foundation::Date> parseTelemetryDate(const nlohmann::json& value) {
    if (!value.is_string()) return std::nullopt;
    return foundation::parseISO8601(value.get_ref<const std::string&>());
}

bool isLocalTelemetryEndpoint(const foundation::URL& url) {
    // Only the scheme and host are compared, so any port or path on a local host qualifies.
    if (foundation::asciiLowercased(url.scheme().value_or("")) != "http" || !url.host()) return false;
    const std::string host = foundation::asciiLowercased(*url.host());
    return host == "localhost" || host == "127.0.0.1" || host == "::1";
}

} // namespace pallavorn::telemetry
