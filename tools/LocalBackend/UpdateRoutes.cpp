/*
 * Serves a single GET route whose JSON feed, the default one until setFeed replaces it, is read
 * and written under the module's mutex.
 */
#include "tools/LocalBackend/UpdateRoutes.hpp"

namespace localbackend {

UpdateRoutes::UpdateRoutes(LocalBackend& backend) {
    backend.addRoute("GET", "/updates/feed.json", [this](const HTTPRequest&) {
        std::lock_guard lock(mutex_);
        return jsonAnswer(200, feed_);
    });
}

// Reset goes through setFeed so the lock is taken.
void UpdateRoutes::reset() {
    setFeed(defaultFeed());
}

nlohmann::json UpdateRoutes::defaultFeed() {
    return {{"version", "0.0.0"}, {"downloadPage", "https://glimsora.app/download"}, {"notes", ""}};
}

void UpdateRoutes::setFeed(nlohmann::json feed) {
    std::lock_guard lock(mutex_);
    feed_ = std::move(feed);
}

} // namespace localbackend
