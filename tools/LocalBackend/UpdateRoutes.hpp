#pragma once

#include "tools/LocalBackend/LocalBackend.hpp"

namespace localbackend {

// "/updates/feed.json": the update feed, {"version", "downloadPage", "notes"}, as set here; by
// default a release older than any build, so nothing is offered.
class UpdateRoutes : public RouteModule {
public:
    explicit UpdateRoutes(LocalBackend& backend);

    void reset() override;

    static nlohmann::json defaultFeed();
    void setFeed(nlohmann::json feed);

private:
    mutable std::mutex mutex_;
    nlohmann::json feed_ = defaultFeed();
};

} // namespace localbackend
