#pragma once

#include "tools/LocalBackend/HTTPServer.hpp"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

namespace localbackend {

// A canned answer for the next requests of a route: any status, headers and raw body, after a
// delay, or a connection closed without an answer.
struct ScriptedAnswer : HTTPAnswer {
    static ScriptedAnswer withStatus(int status);
    static ScriptedAnswer json(int status, const nlohmann::json& body);
    // {"error": {"code": status, "message": message, "status": ...}}, as the services answer.
    static ScriptedAnswer jsonError(int status, const std::string& message);
    static ScriptedAnswer html(int status);
    // A plain-text body of `length` characters (longer than any error text keeps).
    static ScriptedAnswer longText(int status, size_t length);
    static ScriptedAnswer dropped();
    // Holds the request for `delay` before answering; stop() ends the wait.
    static ScriptedAnswer silentFor(std::chrono::milliseconds delay);

    ScriptedAnswer& withHeader(std::string_view name, std::string_view value);
    ScriptedAnswer& after(std::chrono::milliseconds wait);
    // The route still handles the request (a commit is applied), and this answer takes the place
    // of its own: an answer lost, or changed, on its way back.
    ScriptedAnswer& afterTheRoute();

    bool throughTheRoute = false;
};

// Identity tokens that the back end accepts as signed-in users: the identity routes issue them,
// every route that needs a signed-in user checks them.
class Accounts {
public:
    // A new ID token for `uid`.
    std::string issueIDToken(const std::string& uid);
    void revokeIDToken(const std::string& token);
    // The uid of a token issued here or accepted by the validator.
    std::optional<std::string> uidForIDToken(const std::string& token) const;
    // The identity routes vouch for the ID tokens they issue (with expiry and revocation).
    void setIDTokenValidator(std::function<std::optional<std::string>(const std::string&)> validator);
    void reset();

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> uidByToken_;
    std::function<std::optional<std::string>(const std::string&)> validator_;
};

class LocalBackend;

// A group of routes with state of its own (telemetry, identity, documents...). Each lives in its
// own file and is installed by installStandardRoutes().
class RouteModule {
public:
    virtual ~RouteModule() = default;
    // Forgets everything the routes stored.
    virtual void reset() = 0;
};

// An in-memory stand-in for the product's web back end, on 127.0.0.1. Tests start it on port 0;
// the program glimsora-local-backend runs it for people. Every request is logged for assertions;
// scripted answers take precedence over a route's own behaviour.
class LocalBackend {
public:
    using Handler = std::function<HTTPAnswer(const HTTPRequest&)>;

    // A back end with every standard route installed.
    LocalBackend();
    ~LocalBackend();

    void start(std::uint16_t port = 0);
    void stop();
    std::uint16_t port() const { return server_.port(); }
    // "http://127.0.0.1:<port>"
    std::string baseURL() const;

    // A path ending in "/*" matches every path that begins with what precedes the "*"; exact
    // paths win over such prefixes, longer prefixes over shorter ones.
    void addRoute(const std::string& method, const std::string& path, Handler handler);

    // The next `count` requests of `path` (any method) get `answer` instead of the route's own.
    void script(const std::string& path, const ScriptedAnswer& answer, int count = 1);

    // Requests of `path` are logged and then wait, unanswered, until release(path) or stop(); they
    // then get their answers as usual. Lets a test act while a request is surely in flight.
    void hold(const std::string& path);
    // Only the next request of `path` waits, as hold() makes it, until release(path); those after
    // it are answered: an early request can so be answered after later ones.
    void holdNext(const std::string& path);
    void release(const std::string& path);

    // Every request received, oldest first; or only those of `path`.
    std::vector<HTTPRequest> requests() const;
    std::vector<HTTPRequest> requests(const std::string& path) const;

    // Clears the log, the scripts, the accounts and every module's state.
    void reset();

    Accounts& accounts() { return accounts_; }

    template <class Module, class... Arguments>
    Module& install(Arguments&&... arguments) {
        auto module = std::make_unique<Module>(*this, std::forward<Arguments>(arguments)...);
        Module& installed = *module;
        modules_[std::type_index(typeid(Module))] = std::move(module);
        return installed;
    }

    template <class Module>
    Module& routes() {
        return dynamic_cast<Module&>(*modules_.at(std::type_index(typeid(Module))));
    }

private:
    HTTPAnswer handle(const HTTPRequest& request);
    // The route for `method` and `path`; null when there is none (with `pathKnown` telling
    // whether another method has one).
    const Handler* findRoute(const std::string& method, const std::string& path, bool& pathKnown) const;

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Handler> routes_;
    std::map<std::string, std::deque<ScriptedAnswer>> scripts_;
    std::set<std::string> held_;
    // Requests still to be held alone, and the release() calls so far, by path.
    std::map<std::string, int> holdNext_;
    std::map<std::string, std::uint64_t> releases_;
    std::condition_variable heldReleased_;
    bool stopping_ = false;
    std::vector<HTTPRequest> log_;
    Accounts accounts_;
    std::map<std::type_index, std::unique_ptr<RouteModule>> modules_;
    HTTPServer server_;
};

// Installs the route modules of every service the product talks to (StandardRoutes.cpp).
void installStandardRoutes(LocalBackend& backend);

// A JSON answer with "Content-Type: application/json".
HTTPAnswer jsonAnswer(int status, const nlohmann::json& body);

} // namespace localbackend
