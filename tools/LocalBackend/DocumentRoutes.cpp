/*
 * Serves the document store's read and commit requests from an in-memory map of user documents
 * keyed by uid, turning a bearer ID token into a uid through the backend's accounts. Both routes
 * authenticate first and only then take the mutex, which also guards the test-side accessors and
 * reset. A commit checks every write before changing anything, records its body as applied or
 * refused, and stamps each change through nextChangeTime, so updateTimes strictly increase.
 * Preconditions compare against those stamp strings exactly. Field masks go through segments,
 * valueAt and writeAt, which walk the typed mapValue nesting.
 */
#include "tools/LocalBackend/DocumentRoutes.hpp"

#include "tools/LocalBackend/HTTPMessage.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace localbackend {

namespace {

// URL path prefix of the routes, with its leading slash; usersPrefix is the form used in resource
// names and in the "name" of updates.
constexpr const char* documentsPrefix = "/v1/projects/glimsora-b0724/databases/(default)/documents";
constexpr const char* usersPrefix = "projects/glimsora-b0724/databases/(default)/documents/users/";

HTTPAnswer documentError(int status, const char* statusName, const std::string& message) {
    return jsonAnswer(status, {{"error", {{"code", status}, {"message", message}, {"status", statusName}}}});
}

// "2026-12-14T05:02:37.123456Z", the store's time stamps with microseconds.
std::string timestamp(foundation::Date date) {
    const auto micros = std::chrono::floor<std::chrono::microseconds>(date);
    // The microseconds within the second, from 0 to 999999, padded to six digits: 42 becomes
    // ".000042".
    const auto fraction = (micros - std::chrono::floor<std::chrono::seconds>(micros)).count();
    std::string text = foundation::formatISO8601(date);
    char digits[32];
    std::snprintf(digits, sizeof digits, ".%06lld", static_cast<long long>(fraction));
    // Goes in before the last character, the Z: 37 seconds with fraction 123456 gives
    // "...37.123456Z".
    text.insert(text.size() - 1, digits);
    return text;
}

// A field path's segments: "settings.filter.tone" is settings, filter, tone.
std::vector<std::string> segments(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // For "settings.filter.tone" the dots at 8 and 15 give "settings" and "filter", and the text
    // after the last dot gives "tone". A path without a dot yields itself, and "a..b" yields an
    // empty middle segment.
    for (std::size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', start)) {
        parts.push_back(path.substr(start, dot - start));
        start = dot + 1;
    }
    parts.push_back(path.substr(start));
    return parts;
}

// The value at `path` in typed fields, following map values; null when there is none.
const nlohmann::json* valueAt(const nlohmann::json& fields, const std::vector<std::string>& path) {
    const nlohmann::json* level = &fields;
    for (std::size_t at = 0; at < path.size(); ++at) {
        // The first segment is looked up directly in fields. Each later one steps into the
        // previous value's mapValue.fields, so any non-map value along the path ends the walk with
        // null.
        if (at > 0) {
            if (!level->contains("mapValue") || !(*level)["mapValue"].contains("fields")) {
                return nullptr;
            }
            level = &(*level)["mapValue"]["fields"];
        }
        if (!level->is_object() || !level->contains(path[at])) {
            return nullptr;
        }
        level = &(*level)[path[at]];
    }
    return level;
}

// Writes `value` at `path` in typed fields (a value that is no map on the way becomes one), or
// removes what is there when `value` is null.
void writeAt(nlohmann::json& fields, const std::vector<std::string>& path, const nlohmann::json* value) {
    nlohmann::json* level = &fields;
    // Walks every segment but the last. operator[] adds a member that is absent, and the check
    // below turns it into a map.
    for (std::size_t at = 0; at + 1 < path.size(); ++at) {
        nlohmann::json& member = (*level)[path[at]];
        if (!member.is_object() || !member.contains("mapValue") || !member["mapValue"].is_object() ||
            !member["mapValue"].contains("fields") || !member["mapValue"]["fields"].is_object()) {
            // Nothing can exist below a value that is not a map, so a removal stops here.
            if (value == nullptr) {
                return;
            }
            // A scalar on the way, such as a stringValue, is replaced by an empty map and its
            // value is lost.
            member = {{"mapValue", {{"fields", nlohmann::json::object()}}}};
        }
        level = &member["mapValue"]["fields"];
    }
    if (value != nullptr) {
        (*level)[path.back()] = *value;
    } else {
        // Erasing a key that is absent leaves the object as it is.
        level->erase(path.back());
    }
}

} // namespace

DocumentRoutes::DocumentRoutes(LocalBackend& backend) : backend_(backend) {
    backend.addRoute("GET", std::string(documentsPrefix) + "/users/*",
                     [this](const HTTPRequest& request) { return read(request); });
    backend.addRoute("POST", std::string(documentsPrefix) + ":commit",
                     [this](const HTTPRequest& request) { return commit(request); });
}

// lastChange_ is kept, so stamps stay later than those issued before a reset.
void DocumentRoutes::reset() {
    std::lock_guard lock(mutex_);
    documents_.clear();
    commits_.clear();
    refused_.clear();
}

std::optional<nlohmann::json> DocumentRoutes::documentFields(const std::string& uid) const {
    std::lock_guard lock(mutex_);
    const auto document = documents_.find(uid);
    if (document == documents_.end()) {
        return std::nullopt;
    }
    return document->second.fields;
}

// Stamped like a commit, so a client still holding the previous updateTime fails its updateTime
// precondition afterwards. An existing document keeps its createTime.
void DocumentRoutes::setDocumentFields(const std::string& uid, nlohmann::json fields) {
    std::lock_guard lock(mutex_);
    const std::string now = nextChangeTime();
    Document& document = documents_[uid];
    if (document.createTime.empty()) {
        document.createTime = now;
    }
    document.fields = std::move(fields);
    document.updateTime = now;
}

std::optional<std::string> DocumentRoutes::documentUpdateTime(const std::string& uid) const {
    std::lock_guard lock(mutex_);
    const auto document = documents_.find(uid);
    if (document == documents_.end()) {
        return std::nullopt;
    }
    return document->second.updateTime;
}

std::vector<nlohmann::json> DocumentRoutes::commits() const {
    std::lock_guard lock(mutex_);
    return commits_;
}

std::vector<nlohmann::json> DocumentRoutes::refusedCommits() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

// Must be called with mutex_ held. Floored to microseconds because that is all a stamp shows. If
// the clock has not moved past the last stamp, it is pushed one microsecond ahead: a last change
// at ...500 and a now of ...500 gives ...501.
std::string DocumentRoutes::nextChangeTime() {
    foundation::Date now = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
    if (now <= lastChange_) {
        now = lastChange_ + std::chrono::microseconds(1);
    }
    lastChange_ = now;
    return timestamp(now);
}

std::variant<std::string, HTTPAnswer> DocumentRoutes::authenticate(const HTTPRequest& request) const {
    const auto token = request.bearerToken();
    if (!token) {
        return documentError(401, "UNAUTHENTICATED",
                             "Request is missing required authentication credential. Expected OAuth 2 access token, "
                             "login cookie or other valid authentication credential.");
    }
    // A token that is present but yields no uid gets the second 401 message.
    if (auto uid = backend_.accounts().uidForIDToken(*token)) {
        return *uid;
    }
    return documentError(401, "UNAUTHENTICATED", "Request had invalid authentication credentials.");
}

HTTPAnswer DocumentRoutes::read(const HTTPRequest& request) {
    auto signedIn = authenticate(request);
    if (auto* refusal = std::get_if<HTTPAnswer>(&signedIn)) {
        return *refusal;
    }
    const std::string prefix = std::string(documentsPrefix) + "/users/";
    // The part of the path after the users prefix, percent-decoded, is the uid compared with the
    // signed-in one.
    const std::string uid = percentDecode(std::string_view(request.path).substr(prefix.size()));
    // Another user's document gets 403 before its existence is checked, so a 404 is only ever
    // given for the caller's own uid.
    if (uid != std::get<std::string>(signedIn)) {
        return documentError(403, "PERMISSION_DENIED", "Missing or insufficient permissions.");
    }
    std::lock_guard lock(mutex_);
    const auto document = documents_.find(uid);
    if (document == documents_.end()) {
        return documentError(404, "NOT_FOUND", "Document \"" + std::string(usersPrefix) + uid + "\" not found.");
    }
    return jsonAnswer(200, {{"name", usersPrefix + uid},
                            {"fields", document->second.fields},
                            {"createTime", document->second.createTime},
                            {"updateTime", document->second.updateTime}});
}

std::optional<HTTPAnswer> DocumentRoutes::refusePrecondition(const nlohmann::json& write,
                                                             const std::string& uid) const {
    // A write without currentDocument has no precondition. Must be called with mutex_ held, since
    // it reads documents_.
    const auto precondition = write.find("currentDocument");
    if (precondition == write.end()) {
        return std::nullopt;
    }
    const std::string name = usersPrefix + uid;
    const auto document = documents_.find(uid);
    const auto exists = precondition->find("exists");
    const auto updateTime = precondition->find("updateTime");
    // When both are given, exists decides and updateTime is ignored. exists false passes only on
    // an absent document, and exists true only on a present one.
    if (exists != precondition->end() && exists->is_boolean()) {
        if (!exists->get<bool>() && document != documents_.end()) {
            return documentError(409, "ALREADY_EXISTS", "Document already exists: " + name);
        }
        if (exists->get<bool>() && document == documents_.end()) {
            return documentError(404, "NOT_FOUND", "No document to update: " + name);
        }
        return std::nullopt;
    }
    if (updateTime != precondition->end() && updateTime->is_string()) {
        if (document == documents_.end()) {
            return documentError(404, "NOT_FOUND", "No document to update: " + name);
        }
        // An exact string comparison: the client must send back the stamp exactly as a read or
        // commit gave it.
        if (*updateTime != document->second.updateTime) {
            return documentError(400, "FAILED_PRECONDITION",
                                 "the stored version (" + document->second.updateTime +
                                     ") does not match the required base version (" + updateTime->get<std::string>() +
                                     ")");
        }
        return std::nullopt;
    }
    // Also reached when exists is not a boolean and updateTime is not a string. The caller records
    // this refusal among the refused commits as well.
    return documentError(400, "INVALID_ARGUMENT", "A precondition must name \"exists\" or \"updateTime\".");
}

HTTPAnswer DocumentRoutes::commit(const HTTPRequest& request) {
    auto signedIn = authenticate(request);
    if (auto* refusal = std::get_if<HTTPAnswer>(&signedIn)) {
        return *refusal;
    }
    // Refers into signedIn, which lives until the function returns.
    const std::string& uid = std::get<std::string>(signedIn);
    const auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    if (!body.is_object() || !body.contains("writes") || !body["writes"].is_array()) {
        return documentError(400, "INVALID_ARGUMENT", "Invalid JSON payload: \"writes\" must be an array.");
    }
    std::lock_guard lock(mutex_);
    // Every write is checked before any is applied: a commit is applied whole or not at all.
    for (const auto& write : body["writes"]) {
        // A write without "update" becomes an empty object, which fails the name check and gets
        // 400.
        const auto update = write.value("update", nlohmann::json::object());
        if (!update.is_object() || !update.contains("name") || !update["name"].is_string() ||
            !update.contains("fields") || !update["fields"].is_object()) {
            return documentError(400, "INVALID_ARGUMENT", "A write must update a named document with fields.");
        }
        // Every write must name the caller's own document. One write naming another document
        // refuses the whole commit with 403.
        if (update["name"] != usersPrefix + uid) {
            return documentError(403, "PERMISSION_DENIED", "Missing or insufficient permissions.");
        }
        if (auto refusal = refusePrecondition(write, uid)) {
            // Only precondition refusals are recorded; shape and permission refusals are not.
            refused_.push_back(body);
            return *refusal;
        }
    }
    // One stamp for the whole commit, so every write in it reports the same updateTime.
    const std::string commitTime = nextChangeTime();
    nlohmann::json results = nlohmann::json::array();
    for (const auto& write : body["writes"]) {
        const nlohmann::json& update = write["update"];
        // operator[] creates the document when it is absent, which happens under exists false or
        // with no precondition.
        Document& document = documents_[uid];
        if (document.createTime.empty()) {
            document.createTime = commitTime;
        }
        document.updateTime = commitTime;
        nlohmann::json& fields = document.fields;
        const auto mask = write.find("updateMask");
        // With a mask, only the listed paths change, and a listed path missing from the update's
        // fields is removed from the document. Without a mask, all fields are replaced.
        if (mask != write.end() && mask->contains("fieldPaths")) {
            for (const auto& path : (*mask)["fieldPaths"]) {
                const std::vector<std::string> names = segments(path.get<std::string>());
                writeAt(fields, names, valueAt(update["fields"], names));
            }
        } else {
            fields = update["fields"];
        }
        nlohmann::json transformResults = nlohmann::json::array();
        for (const auto& transform : write.value("updateTransforms", nlohmann::json::array())) {
            if (transform.value("setToServerValue", "") == "REQUEST_TIME") {
                // fieldPath is used as one top-level key and is not split at dots. Transforms
                // other than REQUEST_TIME are skipped and add no entry to transformResults.
                fields[transform.value("fieldPath", "")] = {{"timestampValue", commitTime}};
                transformResults.push_back({{"timestampValue", commitTime}});
            }
        }
        results.push_back({{"updateTime", commitTime}, {"transformResults", transformResults}});
    }
    // Recorded only after every write has been applied.
    commits_.push_back(body);
    return jsonAnswer(200, {{"writeResults", results}, {"commitTime", commitTime}});
}

} // namespace localbackend
