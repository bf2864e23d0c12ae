#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sysext {

// What the system knows of an installed extension.
struct ExtensionProperties {
    std::string bundleIdentifier;
    std::string bundleVersion;
    bool isEnabled = false;

    friend bool operator==(const ExtensionProperties&, const ExtensionProperties&) = default;
};

// Result codes of a finished request.
inline constexpr std::int64_t resultCompleted = 0;
inline constexpr std::int64_t resultWillCompleteAfterReboot = 1;

enum class ReplacementAction { cancel, replace };

inline constexpr const char* errorDomain = "SystemExtensionErrorDomain";

enum class ErrorCode : std::int64_t {
    unknown = 1,
    extensionNotFound = 4,
    validationFailed = 8,
    requestCanceled = 11,
    installFailed = 12,
    // The user's approval of the system part could not be had, or the part did not load.
    approvalFailed = 13,
    // The system part is loaded, but not for the extension: another program loaded it.
    systemPartNotServing = 14,
};

struct RequestError {
    std::string domain;
    std::int64_t code = 0;
    std::string localizedDescription;
    // The command that the description tells the user to run in a terminal; empty when it tells none.
    std::string command{};

    static RequestError make(ErrorCode code, std::string description, std::string command = {}) {
        return {errorDomain, static_cast<std::int64_t>(code), std::move(description), std::move(command)};
    }
    friend bool operator==(const RequestError&, const RequestError&) = default;
};

class Request;

// The answers to a request, all delivered on the request's callback queue.
class RequestDelegate {
public:
    virtual ~RequestDelegate() = default;

    virtual void requestFoundProperties(const Request& request, const std::vector<ExtensionProperties>& properties) = 0;
    virtual void requestDidFinish(const Request& request, std::int64_t result) = 0;
    virtual void requestDidFail(const Request& request, const RequestError& error) = 0;
    virtual void requestNeedsUserApproval(const Request& request) = 0;
    virtual ReplacementAction actionForReplacing(const Request& request, const ExtensionProperties& existing,
                                                 const ExtensionProperties& replacement) = 0;
};

// Runs a piece of work on the thread that receives a request's answers.
using CallbackQueue = std::function<void(std::function<void()>)>;

// A properties, activation or deactivation request for the extension with an identifier.
// Requests are compared by identity.
class Request : public std::enable_shared_from_this<Request> {
public:
    enum class Kind { properties, activation, deactivation };

    static std::shared_ptr<Request> make(Kind kind, std::string identifier, CallbackQueue queue,
                                         RequestDelegate* delegate) {
        return std::shared_ptr<Request>(new Request(kind, std::move(identifier), std::move(queue), delegate));
    }

    Kind kind() const { return kind_; }
    const std::string& identifier() const { return identifier_; }

    // Hands `answer` the delegate on the callback queue; the request stays alive until then.
    void deliver(std::function<void(RequestDelegate&, const Request&)> answer) const;
    // Asks the delegate on the callback queue and waits for its choice; `replace` when the answer
    // cannot be had (no delegate, or the queue dropped the question).
    ReplacementAction askReplacement(const ExtensionProperties& existing, const ExtensionProperties& replacement) const;

private:
    Request(Kind kind, std::string identifier, CallbackQueue queue, RequestDelegate* delegate)
        : kind_(kind), identifier_(std::move(identifier)), queue_(std::move(queue)), delegate_(delegate) {}

    Kind kind_;
    std::string identifier_;
    CallbackQueue queue_;
    RequestDelegate* delegate_;
};

// Carries out requests, as the system's extension manager does.
class ExtensionManager {
public:
    virtual ~ExtensionManager() = default;
    virtual void submitRequest(std::shared_ptr<Request> request) = 0;
};

} // namespace sysext
