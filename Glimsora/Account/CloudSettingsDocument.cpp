// The settings document: one per user in the document store, read whole and written by commit.

#include "Glimsora/Account/CloudSyncService.hpp"

#include "Glimsora/Account/FirestoreValues.hpp"
#include "Glimsora/AppCore/Settings/SettingsSanitizer.hpp"

namespace glimsora {

namespace {

void authorize(net::URLRequest& request, const AuthSession& session) {
    request.setValue("Bearer " + session.idToken, "Authorization");
}

} // namespace

CloudSettingsResult CloudSyncService::pullCloudSettings(std::stop_token stop) {
    const AuthSession session = validSession(stop);
    net::URLRequest request(environment_.endpoints.documentURL(session.uid));
    authorize(request, session);

    nlohmann::json document;
    try {
        document = decodedJSONObject(std::move(request), "Firestore settings pull", false, std::move(stop));
    } catch (const CloudSyncError& error) {
        if (error.kind() == CloudSyncError::Case::httpStatus && error.status() == 404) {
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
    const auto settingsJSON = firestore::firestoreValueToJSON(member("settings"));
    VcamControlSettings settings =
        SettingsSanitizer::sanitizeJSONObject(settingsJSON.value_or(nlohmann::json(nullptr)), std::nullopt);
    if (const auto updatedAt = firestore::firestoreValueToJSON(member("updatedAt")); updatedAt && updatedAt->is_string()) {
        settings.updatedAt = updatedAt->get<std::string>();
    }
    return CloudSettingsResult{.exists = true, .settings = std::move(settings)};
}

void CloudSyncService::pushCloudSettings(const VcamControlSettings& settings, std::stop_token stop) {
    const AuthSession session = validSession(stop);
    const nlohmann::json body = {
        {"writes", nlohmann::json::array({{
            {"update", {
                {"name", environment_.endpoints.documentName(session.uid)},
                {"fields", {
                    {"uid", {{"stringValue", session.uid}}},
                    {"settings", firestore::firestoreValue(settings)},
                }},
            }},
            {"updateMask", {{"fieldPaths", {"uid", "settings"}}}},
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
