// The settings document: one per user in the document store, read whole and written by commit.

#include "Glimsora/Account/CloudSyncService.hpp"

#include "Glimsora/Account/FirestoreValues.hpp"
#include "Glimsora/Account/ResponseMembers.hpp"
#include "Glimsora/AppCore/Settings/SettingsFields.hpp"
#include "Glimsora/AppCore/Settings/SettingsSanitizer.hpp"

#include <algorithm>
#include <array>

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

// "filter.tone" as a JSON pointer's tail through typed maps: "filter/mapValue/fields/tone". The
// settings' own names hold neither "/" nor "~".
std::string pathInMaps(const std::string& path) {
    std::string pointer;
    for (const char c : path) {
        pointer += c == '.' ? std::string("/mapValue/fields/") : std::string(1, c);
    }
    return pointer;
}

// The document's map of uploads' marks, by computer; each mark a map of the upload's number and
// run. Older versions wrote the number alone.
constexpr const char* uploadMarksField = "uploads";
constexpr const char* markNumberField = "number";
constexpr const char* markRunField = "run";

std::optional<std::uint64_t> wholeNumber(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>();
    }
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

// Every computer's mark the document holds; one that cannot be read names no upload.
std::map<std::string, CloudUploadStamp> uploadMarks(const nlohmann::json* marks) {
    std::map<std::string, CloudUploadStamp> found;
    const auto plain = plainJSON(marks);
    if (!plain || !plain->is_object()) {
        return found;
    }
    for (const auto& [computer, mark] : plain->items()) {
        CloudUploadStamp stamp;
        if (const auto number = wholeNumber(mark)) {
            stamp.number = *number;
        } else if (mark.is_object() && mark.contains(markNumberField) && mark.contains(markRunField) &&
                   mark.at(markRunField).is_string()) {
            if (const auto numbered = wholeNumber(mark.at(markNumberField))) {
                stamp = {*numbered, mark.at(markRunField).get<std::string>()};
            }
        }
        found.emplace(computer, std::move(stamp));
    }
    return found;
}

// The document store's status for a document that does not exist.
constexpr std::string_view noDocumentStatus = "NOT_FOUND";
constexpr std::array<std::string_view, 1> noDocumentStatuses = {noDocumentStatus};
// The store's refusals of a write made on another version of the document than it holds: one
// that exists now, one that is gone, and one changed since.
constexpr std::array<std::string_view, 3> documentChangedStatuses = {"ALREADY_EXISTS", noDocumentStatus,
                                                                     "FAILED_PRECONDITION"};

bool isDocumentChanged(const std::optional<std::string>& status) {
    return status && std::find(documentChangedStatuses.begin(), documentChangedStatuses.end(), *status) !=
                         documentChangedStatuses.end();
}

} // namespace

CloudSettingsResult CloudSyncService::pullCloudSettings(const SessionGeneration& generation, std::stop_token stop) {
    const auto build = [this](const AuthSession& session) {
        net::URLRequest request(environment_.endpoints.documentURL(session.uid));
        authorize(request, session);
        return request;
    };
    nlohmann::json document;
    try {
        document = authorizedJSONObject(authority(generation, stop), build, "Firestore settings pull", stop,
                                        noDocumentStatuses);
    } catch (const CloudSyncError& error) {
        // Only the document store's own answer says so: a 404 page of a proxy or a captive portal
        // says nothing of the document.
        if (error.kind() == CloudSyncError::Case::httpStatus && error.status() == 404 &&
            error.serviceStatus() == noDocumentStatus) {
            return CloudSettingsResult{};
        }
        throw;
    }
    // A success that holds no document (an empty body, "{}") says nothing of the account's copy:
    // taken as "no document", it would put other settings in place of the user's.
    const auto fields = document.find("fields");
    const auto updateTime = document.find("updateTime");
    if (fields == document.end() || !fields->is_object() || updateTime == document.end() || !updateTime->is_string()) {
        logger_.error("Firestore settings pull answered without a document. Keys: " + responseKeyList(document) + ".");
        throw CloudSyncError::unexpectedResponse("Firestore settings pull answered without a document.");
    }
    const CloudDocumentVersion version{updateTime->get<std::string>()};
    const auto member = [&](const char* name) -> const nlohmann::json* {
        const auto found = fields->find(name);
        return found == fields->end() ? nullptr : &*found;
    };
    // A setting held in a form this version cannot read (another type, an unknown name, a number
    // out of range) counts as one the copy lacks: this computer's value stays and mends it.
    const auto settingsJSON = plainJSON(member("settings"));
    SanitizedSettings read = settingsJSON && settingsJSON->is_object()
                                 ? SettingsSanitizer::sanitizeNotingReadable(*settingsJSON, std::nullopt)
                                 : SanitizedSettings{};
    if (read.readAsHeld.empty()) {
        logger_.error("Firestore settings pull found a document without readable settings; it is left as it is");
        return CloudSettingsResult{.exists = true,
                                   .settings = std::nullopt,
                                   .fields = {},
                                   .version = version,
                                   .uploads = uploadMarks(member(uploadMarksField))};
    }
    if (const auto updatedAt = plainJSON(member("updatedAt")); updatedAt && updatedAt->is_string()) {
        read.settings.updatedAt = updatedAt->get<std::string>();
    }
    return CloudSettingsResult{.exists = true,
                               .settings = std::move(read.settings),
                               .fields = std::move(read.readAsHeld),
                               .version = version,
                               .uploads = uploadMarks(member(uploadMarksField))};
}

CloudPushResult CloudSyncService::pushCloudSettings(const VcamControlSettings& settings,
                                                    const std::vector<std::string>& fields,
                                                    const CloudDocumentVersion& basedOn,
                                                    const std::optional<CloudUploadMark>& mark,
                                                    const SessionGeneration& generation, std::stop_token stop) {
    return commitSettings(settings, fields, basedOn, mark, authority(generation, stop), stop);
}

CloudPushResult CloudSyncService::pushCloudSettings(const VcamControlSettings& settings,
                                                    const std::vector<std::string>& fields,
                                                    const CloudDocumentVersion& basedOn,
                                                    const std::optional<CloudUploadMark>& mark, AuthSession session,
                                                    std::stop_token stop) {
    return commitSettings(settings, fields, basedOn, mark, authority(std::move(session), stop), stop);
}

CloudPushResult CloudSyncService::commitSettings(const VcamControlSettings& settings,
                                                 const std::vector<std::string>& fields,
                                                 const CloudDocumentVersion& basedOn,
                                                 const std::optional<CloudUploadMark>& mark,
                                                 const RequestAuthority& authority, std::stop_token stop) {
    const nlohmann::json all = firestore::firestoreValue(settings);
    const SettingsFields known = settingsFields(settings);
    std::set<std::string> named;
    for (const std::string& path : fields) {
        if (known.contains(path)) {
            named.insert(path);
        }
    }
    // Every setting replaces the settings map whole, whatever the document held there. Otherwise
    // only the named settings are written, each by its own path: the others keep what the
    // document holds, which may be newer than this computer's.
    nlohmann::json mask = nlohmann::json::array({"uid"});
    nlohmann::json written = {{"mapValue", {{"fields", nlohmann::json::object()}}}};
    if (named.size() == known.size()) {
        written = all;
        mask.push_back("settings");
    } else {
        for (const std::string& path : named) {
            const nlohmann::json::json_pointer typedPath("/mapValue/fields/" + pathInMaps(path));
            written[typedPath] = all.at(typedPath);
            mask.push_back("settings." + path);
        }
    }
    // The upload's mark, beside the settings: older versions read and write only those.
    nlohmann::json documentFields = {{"uid", {{"stringValue", authority.session.uid}}}, {"settings", written}};
    if (mark) {
        const nlohmann::json stamp = {{"mapValue",
                                       {{"fields",
                                         {{markNumberField, {{"integerValue", std::to_string(mark->stamp.number)}}},
                                          {markRunField, {{"stringValue", mark->stamp.run}}}}}}}};
        documentFields[uploadMarksField] = {{"mapValue", {{"fields", {{mark->computer, stamp}}}}}};
        mask.push_back(std::string(uploadMarksField) + "." + mark->computer);
    }
    const nlohmann::json precondition =
        basedOn.updateTime ? nlohmann::json{{"updateTime", *basedOn.updateTime}} : nlohmann::json{{"exists", false}};
    // The commit's body, laid out as the document store describes it. A renewed session is the
    // same user's.
    // clang-format off
    const nlohmann::json body = {
        {"writes", nlohmann::json::array({{
            {"update", {
                {"name", environment_.endpoints.documentName(authority.session.uid)},
                {"fields", documentFields},
            }},
            {"updateMask", {{"fieldPaths", mask}}},
            {"updateTransforms", nlohmann::json::array({{
                {"fieldPath", "updatedAt"},
                {"setToServerValue", "REQUEST_TIME"},
            }})},
            {"currentDocument", precondition},
        }})},
    };
    // clang-format on
    const auto build = [&](const AuthSession& session) {
        net::URLRequest request(environment_.endpoints.commitURL());
        request.httpMethod = "POST";
        authorize(request, session);
        request.setValue("application/json", "Content-Type");
        request.httpBody = body.dump();
        return request;
    };
    nlohmann::json answer;
    try {
        answer = authorizedJSONObject(authority, build, "Firestore settings push", stop, documentChangedStatuses);
    } catch (const CloudSyncError& error) {
        if (error.kind() == CloudSyncError::Case::httpStatus && isDocumentChanged(error.serviceStatus())) {
            return CloudPushResult{.documentChanged = true, .version = {}};
        }
        throw;
    }
    const auto results = answer.find("writeResults");
    const nlohmann::json* result =
        results != answer.end() && results->is_array() && !results->empty() ? &results->front() : nullptr;
    const auto updateTime =
        result != nullptr && result->is_object() ? stringMember(*result, "updateTime") : std::nullopt;
    if (!updateTime) {
        throw CloudSyncError::unexpectedResponse("Firestore settings push answer omitted the document's update time.");
    }
    return CloudPushResult{.version = CloudDocumentVersion{*updateTime}};
}

} // namespace glimsora
