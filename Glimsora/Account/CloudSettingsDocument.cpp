// The settings document: one per user in the document store, read whole and written by commit.

#include "Glimsora/Account/CloudSyncService.hpp"

#include "Glimsora/Account/FirestoreValues.hpp"
#include "Glimsora/AppCore/Settings/SettingsFields.hpp"
#include "Glimsora/AppCore/Settings/SettingsSanitizer.hpp"

namespace glimsora {

namespace {

void authorize(net::URLRequest& request, const AuthSession& session) {
    request.setValue("Bearer " + session.idToken, "Authorization");
}

// A typed value as plain JSON; nothing also for one nested too deeply to follow.
std::optional<nlohmann::json> plainJSON(const nlohmann::json* value) {
    try {
        return firestore::firestoreValueToJSON(value);
    } catch (const firestore::FirestoreNestingTooDeep&) {
        return std::nullopt;
    }
}

// The document's settings map as plain JSON, when it is one that this app could have written: a
// map with a filter map that holds values. Anything else (a text, a map without a filter, an empty
// filter map) is a damaged copy, which must not replace the local settings with the defaults.
// Single missing or unreadable values are no damage: the sanitiser gives those their defaults.
std::optional<nlohmann::json> readableSettings(const nlohmann::json* value) {
    auto settings = plainJSON(value);
    if (!settings || !settings->is_object()) {
        return std::nullopt;
    }
    const auto filter = settings->find("filter");
    if (filter == settings->end() || !filter->is_object() || filter->empty()) {
        return std::nullopt;
    }
    return settings;
}

// "filter.tone" as a JSON pointer's tail through typed maps: "filter/mapValue/fields/tone". The
// settings' own names hold neither "/" nor "~".
std::string pathInMaps(const std::string& path) {
    std::string pointer;
    for (const char c : path) {
        pointer += c == '.' ? std::string("/mapValue/fields/") : std::string(1, c);
    }
    return pointer;
}

// The document store's status for a document that does not exist.
constexpr std::string_view noDocumentStatus = "NOT_FOUND";

} // namespace

CloudSettingsResult CloudSyncService::pullCloudSettings(std::stop_token stop) {
    const AuthSession session = validSession(stop);
    net::URLRequest request(environment_.endpoints.documentURL(session.uid));
    authorize(request, session);

    nlohmann::json document;
    try {
        document = decodedJSONObject(std::move(request), "Firestore settings pull", false, std::move(stop),
                                     noDocumentStatus);
    } catch (const CloudSyncError& error) {
        // Only the document store's own answer says so: a 404 page of a proxy or a captive portal
        // says nothing of the document.
        if (error.kind() == CloudSyncError::Case::httpStatus && error.status() == 404 &&
            error.serviceStatus() == noDocumentStatus) {
            return CloudSettingsResult{};
        }
        throw;
    }
    const auto fields = document.find("fields");
    if (fields == document.end() || !fields->is_object()) {
        return CloudSettingsResult{};
    }
    const auto member = [&](const char* name) -> const nlohmann::json* {
        const auto found = fields->find(name);
        return found == fields->end() ? nullptr : &*found;
    };
    const auto settingsJSON = readableSettings(member("settings"));
    if (!settingsJSON) {
        logger_.error("Firestore settings pull found a document without readable settings; it is left as it is");
        return CloudSettingsResult{.exists = true, .settings = std::nullopt};
    }
    VcamControlSettings settings = SettingsSanitizer::sanitizeJSONObject(*settingsJSON, std::nullopt);
    if (const auto updatedAt = plainJSON(member("updatedAt")); updatedAt && updatedAt->is_string()) {
        settings.updatedAt = updatedAt->get<std::string>();
    }
    return CloudSettingsResult{.exists = true, .settings = std::move(settings)};
}

void CloudSyncService::pushCloudSettings(const VcamControlSettings& settings, const std::vector<std::string>& fields,
                                         std::stop_token stop) {
    pushCloudSettings(settings, fields, validSession(stop), stop);
}

void CloudSyncService::pushCloudSettings(const VcamControlSettings& settings, const std::vector<std::string>& fields,
                                         AuthSession session, std::stop_token stop) {
    if (!isFresh(session)) {
        session = refreshSession(session.refreshToken, stop);
    }
    // Only the named settings are written, each by its own path: the others keep what the
    // document holds, which may be newer than this computer's.
    nlohmann::json mask = nlohmann::json::array({"uid"});
    nlohmann::json written = {{"mapValue", {{"fields", nlohmann::json::object()}}}};
    const nlohmann::json all = firestore::firestoreValue(settings);
    const SettingsFields known = settingsFields(settings);
    for (const std::string& path : fields) {
        if (!known.contains(path)) {
            continue;
        }
        const nlohmann::json::json_pointer typedPath("/mapValue/fields/" + pathInMaps(path));
        written[typedPath] = all.at(typedPath);
        mask.push_back("settings." + path);
    }
    const nlohmann::json body = {
        {"writes", nlohmann::json::array({{
            {"update", {
                {"name", environment_.endpoints.documentName(session.uid)},
                {"fields", {
                    {"uid", {{"stringValue", session.uid}}},
                    {"settings", written},
                }},
            }},
            {"updateMask", {{"fieldPaths", mask}}},
            {"updateTransforms", nlohmann::json::array({{
                {"fieldPath", "updatedAt"},
                {"setToServerValue", "REQUEST_TIME"},
            }})},
        }})},
    };
    net::URLRequest request(environment_.endpoints.commitURL());
    request.httpMethod = "POST";
    authorize(request, session);
    request.setValue("application/json", "Content-Type");
    request.httpBody = body.dump();
    decodedJSONObject(std::move(request), "Firestore settings push", false, std::move(stop));
}

} // namespace glimsora
