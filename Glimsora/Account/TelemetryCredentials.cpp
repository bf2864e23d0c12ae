#include "Glimsora/Account/TelemetryCredentials.hpp"

#include "Glimsora/Account/ResponseMembers.hpp"
#include "Platform/Foundation/AsciiText.hpp"
#include "Platform/Foundation/StringFormat.hpp"
#include "Platform/Foundation/UUID.hpp"

#include <system_error>

namespace glimsora {

namespace {

constexpr const char* installIDFile = "install-id.txt";
constexpr const char* userIDFile = "user-id.txt";
constexpr const char* tokenFile = "telemetry-token.json";

using pallavorn::telemetry::TelemetryFolder;

std::optional<std::string> readTrimmed(const TelemetryFolder& folder, const char* file) {
    try {
        std::string text(foundation::trimmed(folder.container->readFile(folder.name / file)));
        return text.empty() ? std::nullopt : std::optional(std::move(text));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

void removeQuietly(const TelemetryFolder& folder, const char* file) {
    try {
        folder.container->removeFile(folder.name / file);
    } catch (const std::system_error&) {
        // What cannot be removed is read again and replaced later.
    }
}

bool isStringEqualTo(const nlohmann::json& object, const char* name, const std::string& expected) {
    const auto member = object.find(name);
    return member != object.end() && member->is_string() && member->get_ref<const std::string&>() == expected;
}

} // namespace

TelemetryCredentials::TelemetryCredentials(std::function<foundation::Date()> now,
                                           std::optional<TelemetryFolder> folder)
    : now_(std::move(now)), folder_(std::move(folder)), logger_("com.durnvexel.glimsora", "model") {}

TelemetryFolder TelemetryCredentials::telemetryFolder() const {
    return folder_ ? *folder_ : pallavorn::telemetry::telemetryFolder();
}

std::string TelemetryCredentials::telemetryInstallID() const {
    const TelemetryFolder folder = telemetryFolder();
    if (auto existing = readTrimmed(folder, installIDFile)) {
        return *existing;
    }
    std::string identifier = foundation::makeUUIDString();
    try {
        folder.container->writeFileAtomically(folder.name / installIDFile, identifier);
    } catch (const std::system_error&) {
        // The new identifier still serves this call; the next one makes another.
    }
    return identifier;
}

bool TelemetryCredentials::telemetryTokenNeedsRefresh(const std::string& uid, const std::string& installID) const {
    std::string text;
    try {
        const TelemetryFolder folder = telemetryFolder();
        text = folder.container->readFile(folder.name / tokenFile);
    } catch (const std::system_error&) {
        return true;
    }
    const auto token = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!token.is_object()) {
        return true;
    }
    const auto schemaVersion = token.find("schemaVersion");
    if (schemaVersion == token.end() || !schemaVersion->is_number() || *schemaVersion != 1) {
        return true;
    }
    if (!isStringEqualTo(token, "uid", uid) || !isStringEqualTo(token, "installId", installID) ||
        !isStringEqualTo(token, "platform", platform)) {
        return true;
    }
    const auto bearer = stringMember(token, "telemetryToken");
    if (!bearer || bearer->empty()) {
        return true;
    }
    const auto expiresAt = stringMember(token, "expiresAt");
    const auto expiry = expiresAt ? foundation::parseISO8601(*expiresAt) : std::nullopt;
    return !expiry || *expiry - now_() < renewalWindow;
}

void TelemetryCredentials::writeTelemetryToken(const TelemetryTokenResult& result) const {
    const TelemetryFolder folder = telemetryFolder();
    const nlohmann::json token = {
        {"schemaVersion", 1},
        {"uid", result.uid},
        {"installId", result.installId},
        {"platform", result.platform},
        {"telemetryToken", result.token},
        {"expiresAt", foundation::formatISO8601WithMilliseconds(result.expiresAt)},
    };
    folder.container->writeFileAtomically(folder.name / tokenFile, token.dump());
}

void TelemetryCredentials::writeTelemetryUserID(const std::string& uid) const {
    try {
        const TelemetryFolder folder = telemetryFolder();
        folder.container->writeFileAtomically(folder.name / userIDFile, uid);
    } catch (const std::system_error& error) {
        logger_.error(foundation::formatString("Failed to write telemetry user id: %s", error.what()));
    }
}

void TelemetryCredentials::writeTelemetryUserID(CloudSyncService& cloud, const SessionGeneration& signedIn) const {
    cloud.whileCurrent(signedIn, [&] { writeTelemetryUserID(signedIn.uid); });
}

void TelemetryCredentials::clearTelemetryUserID() const {
    removeQuietly(telemetryFolder(), userIDFile);
}

void TelemetryCredentials::clearTelemetryToken() const {
    removeQuietly(telemetryFolder(), tokenFile);
}

void TelemetryCredentials::refreshTelemetryTokenIfNeeded(CloudSyncService& cloud,
                                                         const std::optional<SessionGeneration>& signedIn, bool force,
                                                         const std::optional<std::string>& appVersion,
                                                         std::stop_token stop) const {
    if (!signedIn) {
        return;
    }
    const std::string installID = telemetryInstallID();
    if (!force && !telemetryTokenNeedsRefresh(signedIn->uid, installID)) {
        return;
    }
    try {
        const TelemetryTokenResult token = cloud.provisionTelemetryToken(*signedIn, installID, appVersion, stop);
        // Written only while the user is signed in, in turn with the session's storage: a sign-out
        // either came first or removes the token after it.
        if (!cloud.whileCurrent(*signedIn, [&] { writeTelemetryToken(token); })) {
            logger_.info("Telemetry token arrived after its session ended; not stored");
        }
    } catch (const CloudSyncError& error) {
        logger_.error(foundation::formatString("Failed to refresh telemetry token: %s", error.what()));
        // The account's sign-in itself was refused: the caller signs the user out.
        if (error.kind() == CloudSyncError::Case::credentialsRejected) {
            throw;
        }
    } catch (const std::exception& error) {
        logger_.error(foundation::formatString("Failed to refresh telemetry token: %s", error.what()));
    }
}

} // namespace glimsora
