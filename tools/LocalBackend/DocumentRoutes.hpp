#pragma once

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
// NOT_FOUND. A commit applies each write's update mask (dotted paths reach into map values) and
// its "REQUEST_TIME" transforms, stamped with the time of the commit.
class DocumentRoutes : public RouteModule {
public:
    explicit DocumentRoutes(LocalBackend& backend);

    void reset() override;

    // The stored fields of users/`uid`.
    std::optional<nlohmann::json> documentFields(const std::string& uid) const;
    void setDocumentFields(const std::string& uid, nlohmann::json fields);
    // The bodies of the commits applied, oldest first.
    std::vector<nlohmann::json> commits() const;

private:
    HTTPAnswer read(const HTTPRequest& request);
    HTTPAnswer commit(const HTTPRequest& request);
    // The signed-in uid, or the refusal.
    std::variant<std::string, HTTPAnswer> authenticate(const HTTPRequest& request) const;

    LocalBackend& backend_;
    mutable std::mutex mutex_;
    std::map<std::string, nlohmann::json> documents_;
    std::vector<nlohmann::json> commits_;
};

} // namespace localbackend
