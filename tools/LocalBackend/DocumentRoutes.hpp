#pragma once

#include "Platform/Foundation/ISO8601.hpp"
#include "tools/LocalBackend/LocalBackend.hpp"

#include <map>
#include <optional>
#include <variant>

namespace localbackend {

// The document store's two requests on the users' settings documents, with its answer and error
// shapes:
//
//   GET  /v1/projects/P/databases/(default)/documents/users/UID
//   POST /v1/projects/P/databases/(default)/documents:commit
//
// Both need "Authorization: Bearer <ID token>" of a valid user (401 UNAUTHENTICATED otherwise),
// and reach only that user's own document (403 PERMISSION_DENIED); a missing document is 404
// NOT_FOUND. A read gives the document's fields with its createTime and updateTime. A commit
// checks every write's `currentDocument` precondition first ({"exists": false} on a document that
// exists: 409 ALREADY_EXISTS; {"exists": true} or {"updateTime": ...} on none: 404 NOT_FOUND;
// another updateTime: 400 FAILED_PRECONDITION) and applies nothing when one fails; it then applies
// each write's update mask (dotted paths reach into map values) and its "REQUEST_TIME" transforms,
// stamped with the time of the commit. Every change to a document gives it a later updateTime.
class DocumentRoutes : public RouteModule {
public:
    explicit DocumentRoutes(LocalBackend& backend);

    void reset() override;

    // The stored fields of users/`uid`.
    std::optional<nlohmann::json> documentFields(const std::string& uid) const;
    // Replaces the fields of users/`uid`, as another client's write would.
    void setDocumentFields(const std::string& uid, nlohmann::json fields);
    // The updateTime of users/`uid`, as a read gives it.
    std::optional<std::string> documentUpdateTime(const std::string& uid) const;
    // The bodies of the commits applied, oldest first.
    std::vector<nlohmann::json> commits() const;
    // The bodies of the commits refused for their preconditions, oldest first.
    std::vector<nlohmann::json> refusedCommits() const;

private:
    struct Document {
        nlohmann::json fields = nlohmann::json::object();
        std::string createTime;
        std::string updateTime;
    };

    HTTPAnswer read(const HTTPRequest& request);
    HTTPAnswer commit(const HTTPRequest& request);
    // The signed-in uid, or the refusal.
    std::variant<std::string, HTTPAnswer> authenticate(const HTTPRequest& request) const;
    // The refusal of `write`'s precondition on users/`uid`, if it fails.
    std::optional<HTTPAnswer> refusePrecondition(const nlohmann::json& write, const std::string& uid) const;
    // The time stamp of a change made now: later than every one given before, as the store's are.
    std::string nextChangeTime();

    LocalBackend& backend_;
    mutable std::mutex mutex_;
    std::map<std::string, Document> documents_;
    std::vector<nlohmann::json> commits_;
    std::vector<nlohmann::json> refused_;
    foundation::Date lastChange_{};
};

} // namespace localbackend
