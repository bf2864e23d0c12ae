/*
 * Routes the requests the server receives, lets tests script or hold answers per path, and logs
 * what arrived. handle logs a request, waits while its path is held, takes the next scripted
 * answer for the path if there is one, and otherwise, or as well, runs the route findRoute picks.
 * That shared state sits under mutex_, and heldReleased_ wakes waiting requests on release, reset
 * and stop. Accounts maps the ID tokens it issued to uids and asks its validator about any other
 * token.
 */
#include "tools/LocalBackend/LocalBackend.hpp"

#include "Platform/Foundation/UUID.hpp"
#include "tools/LocalBackend/HTTPMessage.hpp"

#include <optional>

namespace localbackend {

ScriptedAnswer ScriptedAnswer::withStatus(int status) {
    ScriptedAnswer answer;
    answer.status = status;
    return answer;
}

ScriptedAnswer ScriptedAnswer::json(int status, const nlohmann::json& body) {
    ScriptedAnswer answer;
    // Assigns only the HTTPAnswer part, so fields such as throughTheRoute keep their defaults.
    static_cast<HTTPAnswer&>(answer) = jsonAnswer(status, body);
    return answer;
}

ScriptedAnswer ScriptedAnswer::jsonError(int status, const std::string& message) {
    return json(status, {{"error", {{"code", status}, {"message", message}, {"status", reasonPhrase(status)}}}});
}

ScriptedAnswer ScriptedAnswer::html(int status) {
    ScriptedAnswer answer = withStatus(status);
    answer.headers.set("Content-Type", "text/html; charset=utf-8");
    answer.body = "<!DOCTYPE html><html><head><title>" + std::to_string(status) + " " + reasonPhrase(status) +
                  "</title></head><body><h1>" + reasonPhrase(status) + "</h1></body></html>";
    return answer;
}

ScriptedAnswer ScriptedAnswer::longText(int status, size_t length) {
    ScriptedAnswer answer = withStatus(status);
    answer.headers.set("Content-Type", "text/plain");
    static constexpr std::string_view pattern = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Length 40 gives the 36-character pattern followed by "0123".
    for (size_t i = 0; i < length; ++i) answer.body += pattern[i % pattern.size()];
    return answer;
}

ScriptedAnswer ScriptedAnswer::dropped() {
    ScriptedAnswer answer;
    answer.dropConnection = true;
    return answer;
}

ScriptedAnswer ScriptedAnswer::silentFor(std::chrono::milliseconds delay) {
    // Waits out delay, then closes without answering; stopping the server cuts the wait short.
    ScriptedAnswer answer = ScriptedAnswer::dropped();
    answer.delay = delay;
    return answer;
}

ScriptedAnswer& ScriptedAnswer::withHeader(std::string_view name, std::string_view value) {
    headers.set(name, value);
    return *this;
}

ScriptedAnswer& ScriptedAnswer::afterTheRoute() {
    // The route still runs for its side effects, but this answer replaces what it returns.
    throughTheRoute = true;
    return *this;
}

ScriptedAnswer& ScriptedAnswer::after(std::chrono::milliseconds wait) {
    delay = wait;
    return *this;
}

std::string Accounts::issueIDToken(const std::string& uid) {
    std::string token = "local-id-" + foundation::makeUUIDString();
    std::lock_guard lock(mutex_);
    uidByToken_[token] = uid;
    return token;
}

void Accounts::revokeIDToken(const std::string& token) {
    std::lock_guard lock(mutex_);
    uidByToken_.erase(token);
}

std::optional<std::string> Accounts::uidForIDToken(const std::string& token) const {
    std::function<std::optional<std::string>(const std::string&)> validator;
    {
        std::lock_guard lock(mutex_);
        const auto found = uidByToken_.find(token);
        if (found != uidByToken_.end()) return found->second;
        // A token issued here is answered from the map; only other tokens reach the validator.
        validator = validator_;
    }
    // Called without the lock: the validator keeps state and a lock of its own.
    return validator ? validator(token) : std::nullopt;
}

void Accounts::setIDTokenValidator(std::function<std::optional<std::string>(const std::string&)> validator) {
    std::lock_guard lock(mutex_);
    validator_ = std::move(validator);
}

void Accounts::reset() {
    std::lock_guard lock(mutex_);
    // The validator is kept, so another module's registration outlasts a reset.
    uidByToken_.clear();
}

HTTPAnswer jsonAnswer(int status, const nlohmann::json& body) {
    HTTPAnswer answer;
    answer.status = status;
    answer.headers.set("Content-Type", "application/json");
    answer.body = body.dump();
    return answer;
}

LocalBackend::LocalBackend() : server_([this](const HTTPRequest& request) { return handle(request); }) {
    installStandardRoutes(*this);
}

LocalBackend::~LocalBackend() { stop(); }

void LocalBackend::start(std::uint16_t port) {
    {
        std::lock_guard lock(mutex_);
        // Cleared so a stopped backend can start again and hold requests.
        stopping_ = false;
    }
    server_.start(port);
}

void LocalBackend::stop() {
    {
        // Held requests end first: the server joins their threads.
        std::lock_guard lock(mutex_);
        // Woken requests see stopping_ and go on to scripts and routes without a release.
        stopping_ = true;
    }
    heldReleased_.notify_all();
    server_.stop();
}

std::string LocalBackend::baseURL() const { return "http://127.0.0.1:" + std::to_string(port()); }

void LocalBackend::addRoute(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[{method, path}] = std::move(handler);
}

void LocalBackend::script(const std::string& path, const ScriptedAnswer& answer, int count) {
    std::lock_guard lock(mutex_);
    // Copies queue behind those already there; a count of zero or less adds none. The queue is
    // keyed by path alone, so any method draws from it.
    for (int i = 0; i < count; ++i) scripts_[path].push_back(answer);
}

void LocalBackend::hold(const std::string& path) {
    std::lock_guard lock(mutex_);
    held_.insert(path);
}

void LocalBackend::holdNext(const std::string& path) {
    std::lock_guard lock(mutex_);
    ++holdNext_[path];
}

void LocalBackend::release(const std::string& path) {
    {
        std::lock_guard lock(mutex_);
        held_.erase(path);
        // The counter lets holdNext requests tell a release made after they arrived from earlier
        // ones.
        ++releases_[path];
    }
    heldReleased_.notify_all();
}

std::vector<HTTPRequest> LocalBackend::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<HTTPRequest> LocalBackend::requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::vector<HTTPRequest> matching;
    for (const auto& request : log_) {
        if (request.path == path) matching.push_back(request);
    }
    return matching;
}

void LocalBackend::reset() {
    {
        std::lock_guard lock(mutex_);
        log_.clear();
        scripts_.clear();
        held_.clear();
        holdNext_.clear();
        // Raising every counter also frees requests held by holdNext.
        for (auto& [path, releases] : releases_) ++releases;
    }
    heldReleased_.notify_all();
    accounts_.reset();
    // Modules reset after mutex_ is released, taking their own locks.
    for (auto& [type, module] : modules_) module->reset();
}

HTTPAnswer LocalBackend::handle(const HTTPRequest& request) {
    Handler handler;
    std::optional<ScriptedAnswer> replacing;
    {
        std::unique_lock lock(mutex_);
        log_.push_back(request);
        // Stamped on the logged copy; the handler sees the request as passed in.
        log_.back().receivedAt = std::chrono::steady_clock::now();
        const auto heldNext = holdNext_.find(request.path);
        const bool heldAlone = heldNext != holdNext_.end() && heldNext->second > 0;
        if (heldAlone) --heldNext->second;
        // Example: after holdNext("/a"), a request to /a takes the count from 1 to 0 and snapshots
        // releases_["/a"], say 2; only a release made after it arrived, raising that to 3, frees
        // it.
        const std::uint64_t releasesBefore = releases_[request.path];
        heldReleased_.wait(lock, [&] {
            return stopping_ ||
                   (!held_.contains(request.path) && (!heldAlone || releases_[request.path] != releasesBefore));
        });
        if (auto script = scripts_.find(request.path); script != scripts_.end() && !script->second.empty()) {
            ScriptedAnswer answer = script->second.front();
            script->second.pop_front();
            if (!answer.throughTheRoute) {
                // Returned without looking up a route, so a scripted path needs none.
                return answer;
            }
            replacing = std::move(answer);
        }
        bool pathKnown = false;
        const Handler* route = findRoute(request.method, request.path, pathKnown);
        if (route == nullptr) {
            // 405 when the path has a route under another method, 404 when it has none.
            return pathKnown ? jsonAnswer(405, {{"error", "method not allowed"}})
                             : jsonAnswer(404, {{"error", "no route " + request.path}});
        }
        // Copied so the handler runs without mutex_, letting other requests and test calls
        // proceed.
        handler = *route;
    }
    HTTPAnswer answer = handler(request);
    // Under afterTheRoute the route's own answer is discarded.
    return replacing ? *replacing : answer;
}

const LocalBackend::Handler* LocalBackend::findRoute(const std::string& method, const std::string& path,
                                                     bool& pathKnown) const {
    const Handler* best = nullptr;
    size_t bestLength = 0;
    for (const auto& [key, handler] : routes_) {
        const std::string& pattern = key.second;
        const bool exact = pattern == path;
        const bool prefix = pattern.ends_with("/*") && path.starts_with(pattern.substr(0, pattern.size() - 1));
        if (!exact && !prefix) continue;
        pathKnown = true;
        // An exact path outranks every prefix.
        const size_t length = exact ? std::string::npos : pattern.size();
        // Strict comparison keeps the first of equal-length matches.
        if (key.first == method && (best == nullptr || length > bestLength)) {
            best = &handler;
            bestLength = length;
        }
    }
    return best;
}

} // namespace localbackend
