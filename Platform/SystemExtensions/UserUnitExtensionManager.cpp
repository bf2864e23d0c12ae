/*
 * Carries out extension requests one at a time on a serial queue. Each request's identifier is
 * checked first, then the request goes to a property lookup, an activation or a deactivation. An
 * activation whose system part is missing is parked in waitingForSystemPart_ and retried by a poll
 * chain at the approval interval; otherwise the unit file is written and started through systemctl
 * --user, or as a ProcessSupervisor child when no user service manager runs. The approval runs on
 * a detached thread that hands its result back to the queue through the shared ApprovalAnswers,
 * which the destructor unhooks under its mutex.
 */
#include "Platform/SystemExtensions/UserUnitExtensionManager.hpp"

#include "Platform/Foundation/AppGroupContainer.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Mutex.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/SystemExtensions/UserUnit.hpp"

#include <algorithm>
#include <cstdlib>
#include <pthread.h>
#include <sstream>
#include <thread>
#include <utility>
#include <unistd.h>

namespace sysext {

namespace fs = std::filesystem;

namespace {

// Identifiers become file and unit names: letters, digits, ".", "-" and "_" only.
bool isSafeIdentifier(const std::string& identifier) {
    // The identifier must be non-empty and must not start with ".", so neither "." nor ".." nor a
    // hidden name can come out of it: "a.b-c_1" passes, while ".x" and "a/b" fail.
    return !identifier.empty() && identifier.front() != '.' &&
           std::all_of(identifier.begin(), identifier.end(), [](unsigned char c) {
               // The lambda takes unsigned char, so bytes above 127 reach std::isalnum as 128–255
               // rather than as negative values, which it does not accept.
               return std::isalnum(c) || c == '.' || c == '-' || c == '_';
           });
}

// An empty variable counts as unset, so callers fall back to their default folder.
std::optional<fs::path> environmentPath(const char* name) {
    const char* value = std::getenv(name);
    // A null or empty value gives nothing.
    if (value == nullptr || value[0] == '\0') return std::nullopt;
    return fs::path(value);
}

std::string unitName(const std::string& identifier) {
    return identifier + ".service";
}

// A process that could not be run gives a default CommandResult, which has no status; systemctl()
// reports that as "could not be started", and `status == 0` is false for it.
CommandResult runCollectingErrors(const std::string& program, const std::vector<std::string>& arguments) {
    auto outcome = foundation::runProcessCollectingErrors(program, arguments);
    if (!outcome) return CommandResult{};
    return CommandResult{outcome->termination.exitStatus, std::move(outcome->errorOutput), outcome->termination.signal};
}

// The error is moved into the delivery closure so that it outlives this call until the request
// hands it to its delegate.
void fail(const std::shared_ptr<Request>& request, RequestError error) {
    request->deliver([error = std::move(error)](RequestDelegate& delegate, const Request& r) {
        delegate.requestDidFail(r, error);
    });
}

// Names the calling thread after the last 15 characters of `label`, as the queues are named.
void nameThisThread(const std::string& label) {
    // Linux caps a thread name at 15 characters plus the terminator, and a longer one makes
    // pthread_setname_np fail. For "Glimsora.SystemExtensions.Approval" (34 characters) the name
    // keeps characters 19 to 33, "nsions.Approval".
    pthread_setname_np(pthread_self(), label.substr(label.size() > 15 ? label.size() - 15 : 0).c_str());
}

} // namespace

// Shared between the manager and the detached approval thread: the thread keeps its own
// shared_ptr, so this object lives as long as either side.
struct UserUnitExtensionManager::ApprovalAnswers {
    explicit ApprovalAnswers(UserUnitExtensionManager* receiver) : manager(receiver) {}

    foundation::Mutex mutex;
    // Null once the manager has gone.
    UserUnitExtensionManager* manager GLIMSORA_GUARDED_BY(mutex);
};

UserUnitExtensionManager::Configuration UserUnitExtensionManager::Configuration::standard(
    ApplicationLocation application, std::optional<SystemPart> systemPart) {
    Configuration configuration;
    configuration.application = std::move(application);
    // With XDG_CONFIG_HOME unset and home /home/u this is /home/u/.config/systemd/user.
    configuration.unitFolder = environmentPath("XDG_CONFIG_HOME").value_or(foundation::homeDirectory() / ".config") /
                               "systemd" / "user";
    // A start outside a login session lacks $XDG_RUNTIME_DIR, but the user's manager may still run
    // in the folder that the session would have named; systemctl --user finds it only through
    // that variable.
    const fs::path runtimeFolder =
        environmentPath("XDG_RUNTIME_DIR").value_or(fs::path("/run/user") / std::to_string(::geteuid()));
    // For effective uid 1000 without the variable this is /run/user/1000.
    configuration.runtimeFolder = runtimeFolder;
    configuration.systemPart = std::move(systemPart);
    // Each systemctl call goes through env with XDG_RUNTIME_DIR set to the folder chosen above,
    // captured by value. runSystemctl's daemon-reload thus becomes `env
    // XDG_RUNTIME_DIR=/run/user/1000 systemctl --user daemon-reload`, which works even when this
    // process lacks the variable.
    configuration.runCommand = [runtimeFolder](const std::string& program, const std::vector<std::string>& arguments) {
        std::vector<std::string> command{"XDG_RUNTIME_DIR=" + runtimeFolder.string(), program};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runCollectingErrors("env", command);
    };
    // The approval command runs directly, without the env prefix.
    configuration.runApproval = runCollectingErrors;
    return configuration;
}

UserUnitExtensionManager::UserUnitExtensionManager(Configuration configuration)
    : configuration_(std::move(configuration)), approvalAnswers_(std::make_shared<ApprovalAnswers>(this)) {}

// The pointer is cleared under the same mutex the approval thread holds while it posts its answer.
// The thread has therefore either finished posting before this runs, or finds null and posts
// nothing.
UserUnitExtensionManager::~UserUnitExtensionManager() {
    foundation::LockGuard lock(approvalAnswers_->mutex);
    approvalAnswers_->manager = nullptr;
}

bool UserUnitExtensionManager::usesServiceManager() const {
    std::error_code error;
    // The error_code overload keeps an unreadable folder from throwing; it counts as no service
    // manager. Callers ask again at each step, so the answer follows the current state of the
    // folder.
    return configuration_.runtimeFolder && fs::exists(*configuration_.runtimeFolder / "systemd" / "private", error);
}

void UserUnitExtensionManager::submitRequest(std::shared_ptr<Request> request) {
    // The request is captured by value, so it stays alive until the task runs on the queue; every
    // handler below therefore runs serialized on that queue.
    queue_.async([this, request] {
        if (!isSafeIdentifier(request->identifier())) {
            fail(request, RequestError::make(ErrorCode::validationFailed, "The extension identifier is not valid."));
            return;
        }
        switch (request->kind()) {
        case Request::Kind::properties: findProperties(request); break;
        case Request::Kind::activation: activate(request); break;
        case Request::Kind::deactivation: deactivate(request); break;
        }
    });
}

fs::path UserUnitExtensionManager::unitPath(const std::string& identifier) const {
    return configuration_.unitFolder / unitName(identifier);
}

// The bundle list is a temporary kept alive by the loop, so the first match can be moved out of
// it.
std::optional<ExtensionBundle> UserUnitExtensionManager::embeddedBundle(const std::string& identifier) const {
    for (auto& bundle : embeddedExtensionBundles(configuration_.application.contents)) {
        if (bundle.bundleIdentifier() == identifier) return std::move(bundle);
    }
    return std::nullopt;
}

std::optional<std::string> UserUnitExtensionManager::unitText(const ExtensionBundle& bundle) const {
    const auto program = bundle.executable();
    // Nothing when the bundle names no executable or this process cannot execute it; userUnitText
    // may still refuse values with control characters.
    if (!program || ::access(program->c_str(), X_OK) != 0) return std::nullopt;
    // A missing identifier, name or version is written as an empty string.
    return userUnitText({
        .identifier = bundle.bundleIdentifier().value_or(""),
        .name = bundle.infoString("CFBundleName").value_or(""),
        .version = bundle.bundleVersion().value_or(""),
        .program = *program,
        .environment = configuration_.environment,
        .writableFolders = configuration_.writableFolders,
        .runtimeFolderName = configuration_.runtimeFolderName,
    });
}

// Reads the installed unit back. A file that cannot be read (readFile throws system_error) means
// not installed.
std::optional<ExtensionProperties> UserUnitExtensionManager::installedProperties(const std::string& identifier) {
    std::string text;
    try {
        text = foundation::readFile(unitPath(identifier));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    ExtensionProperties properties{.bundleIdentifier = identifier, .bundleVersion = "", .isEnabled = false};
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The value after the key is taken; with several such lines the last one wins, so
        // "X-SystemExtensionVersion=2.1" gives "2.1".
        if (line.starts_with(unitVersionKey)) properties.bundleVersion = line.substr(unitVersionKey.size());
    }
    // A unit written by another copy of the application, or with other folders, is not this
    // one's. The variables of the start that wrote it may differ: a start of the application
    // with others does not restart a daemon that may be serving a call.
    const auto bundle = embeddedBundle(identifier);
    const auto expected = bundle ? unitText(*bundle) : std::nullopt;
    // When the application no longer carries the bundle, the unit is taken as its own; when it
    // carries it but cannot render a unit, the unit is not.
    const bool isThisApplications = !bundle || (expected && withoutStartVariables(*expected) == withoutStartVariables(text));
    // A running daemon serves no one without its system part, which a restart unloads.
    properties.isEnabled = isThisApplications && systemPartPresent() && systemPartServes() && serviceRuns(identifier);
    return properties;
}

// Under the service manager the unit must be both enabled and active. Without one, it needs a
// supervisor whose child has a positive pid.
bool UserUnitExtensionManager::serviceRuns(const std::string& identifier) {
    if (usesServiceManager()) {
        return systemctlSucceeds({"is-enabled", "--quiet", unitName(identifier)}) &&
               systemctlSucceeds({"is-active", "--quiet", unitName(identifier)});
    }
    const auto supervisor = supervisors_.find(identifier);
    return supervisor != supervisors_.end() && supervisor->second->currentPid() > 0;
}

// When nothing is installed, the delegate gets an empty list rather than a failure.
void UserUnitExtensionManager::findProperties(const std::shared_ptr<Request>& request) {
    std::vector<ExtensionProperties> found;
    if (auto properties = installedProperties(request->identifier())) found.push_back(std::move(*properties));
    request->deliver([found](RequestDelegate& delegate, const Request& r) { delegate.requestFoundProperties(r, found); });
}

bool UserUnitExtensionManager::systemPartPresent() const {
    std::error_code error;
    // No configured system part counts as present; otherwise the module must appear as a folder
    // under modulesFolder, such as /sys/module/<module>.
    return !configuration_.systemPart || fs::exists(configuration_.modulesFolder / configuration_.systemPart->module, error);
}

bool UserUnitExtensionManager::systemPartServes() const {
    // A part without a servesExtension callback counts as serving.
    return !configuration_.systemPart || !configuration_.systemPart->servesExtension ||
           configuration_.systemPart->servesExtension();
}

// A resumed waiting request comes back here, so the bundle, the part's presence and its serving
// are all checked again in this order.
void UserUnitExtensionManager::activate(const std::shared_ptr<Request>& request) {
    const auto bundle = embeddedBundle(request->identifier());
    if (!bundle) {
        fail(request, RequestError::make(ErrorCode::extensionNotFound, "The extension is not inside the application."));
        return;
    }
    if (!systemPartPresent()) {
        waitForSystemPart(request);
        return;
    }
    if (!systemPartServes()) {
        const SystemPart& part = *configuration_.systemPart;
        fail(request,
             RequestError::make(ErrorCode::systemPartNotServing, part.notServingAdvice, part.notServingCommand));
        return;
    }
    install(request, *bundle);
}

void UserUnitExtensionManager::waitForSystemPart(const std::shared_ptr<Request>& request) {
    // Like an extension awaiting approval, the request stays pending until the part appears. A
    // repeated activation replaces the waiting one rather than waiting beside it.
    waitingForSystemPart_ = request;
    // The delegate is told each time a request starts waiting, including a newer one that replaces
    // the waiting one.
    request->deliver([](RequestDelegate& delegate, const Request& r) { delegate.requestNeedsUserApproval(r); });
    // Keeps a single poll chain: a chain already scheduled will also serve the new waiting
    // request.
    if (!systemPartPollScheduled_) {
        systemPartPollScheduled_ = true;
        queue_.asyncAfter(configuration_.approvalPollInterval, [this] { pollSystemPart(); });
    }
}

// Returning false keeps the poll chain going.
bool UserUnitExtensionManager::resumeWhenSystemPartPresent() {
    if (!waitingForSystemPart_) return true;
    // While the approval runs, the module may be present before its devices are.
    if (!systemPartPresent() || approvalRuns_) return false;
    // The waiting slot is cleared before activate runs, since activate may park the same request
    // again through waitForSystemPart.
    activate(std::exchange(waitingForSystemPart_, nullptr));
    return true;
}

void UserUnitExtensionManager::pollSystemPart() {
    // The flag stays true only while a poll is pending, which keeps waitForSystemPart from
    // starting a second chain.
    systemPartPollScheduled_ = false;
    if (resumeWhenSystemPartPresent()) return;
    systemPartPollScheduled_ = true;
    queue_.asyncAfter(configuration_.approvalPollInterval, [this] { pollSystemPart(); });
}

void UserUnitExtensionManager::approveSystemPart() {
    // exchange returns the previous value, so a call made while an approval runs returns at once.
    // Without a configured system part there is nothing to approve.
    if (!configuration_.systemPart || approvalRuns_.exchange(true)) return;
    const auto loader = findModuleLoader(configuration_.programFolders);
    if (!loader) {
        // The failure goes through the queue like a real answer, so approvalEnded clears
        // approvalRuns_ on the queue in either case.
        queue_.async([this] { approvalEnded(missingModuleLoader()); });
        return;
    }
    // The user may leave the dialog open for as long as they like, and quit meanwhile: the thread
    // that waits is not joined, and an answer that outlives the manager goes nowhere.
    std::thread([run = configuration_.runApproval, part = *configuration_.systemPart, loader = *loader,
                 arguments = approvalArguments(*configuration_.systemPart, *loader), answers = approvalAnswers_] {
        nameThisThread("Glimsora.SystemExtensions.Approval");
        const auto failure = approvalFailure(run(approvalProgram, arguments), part, loader);
        // The lock is held across the check and the post, so the destructor cannot unhook the
        // manager in between.
        foundation::LockGuard lock(answers->mutex);
        if (UserUnitExtensionManager* manager = answers->manager) {
            manager->queue_.async([manager, failure] { manager->approvalEnded(failure); });
        }
    }).detach();
}

void UserUnitExtensionManager::approvalEnded(const std::optional<RequestError>& failure) {
    // Cleared before resuming, since resumeWhenSystemPartPresent refuses while the approval runs.
    approvalRuns_ = false;
    if (failure) {
        // A failure with no waiting request is dropped.
        if (waitingForSystemPart_) fail(std::exchange(waitingForSystemPart_, nullptr), *failure);
        return;
    }
    // If the part is not present yet, the request keeps waiting; the pending poll keeps trying,
    // since the chain is rescheduled for as long as a request waits.
    resumeWhenSystemPartPresent();
}

void UserUnitExtensionManager::install(const std::shared_ptr<Request>& request, const ExtensionBundle& bundle) {
    // Shadows the file-level fail so that the steps below only name a code and a text.
    const auto fail = [&request](ErrorCode code, std::string description) {
        sysext::fail(request, RequestError::make(code, std::move(description)));
    };
    const std::string identifier = request->identifier();
    const std::string version = bundle.bundleVersion().value_or("");
    const auto text = unitText(bundle);
    if (!text) {
        fail(ErrorCode::validationFailed, "The extension has no program that can run.");
        return;
    }

    // Reinstalling the same version rewrites the unit without asking. A different version asks the
    // request first, presenting the replacement as enabled.
    const auto existing = installedProperties(identifier);
    if (existing && existing->bundleVersion != version) {
        const ExtensionProperties replacement{.bundleIdentifier = identifier, .bundleVersion = version, .isEnabled = true};
        if (request->askReplacement(*existing, replacement) == ReplacementAction::cancel) {
            fail(ErrorCode::requestCanceled, "The replacement of the installed extension was refused.");
            return;
        }
    }

    try {
        // The unit is written before the writable folders are made; a failure in either is
        // reported as installFailed with the system error's text.
        foundation::writeFileAtomically(unitPath(identifier), *text, {.fileMode = 0644, .directoryMode = 0755});
        for (const auto& folder : configuration_.writableFolders) foundation::createDirectories(folder, 0700);
    } catch (const std::system_error& error) {
        fail(ErrorCode::installFailed, error.what());
        return;
    }
    std::string error;
    // unitText succeeded above, and it needs an executable, so the dereference has a value here.
    if (!start(identifier, *bundle.executable(), error)) {
        fail(ErrorCode::installFailed, error);
        return;
    }
    request->deliver([](RequestDelegate& delegate, const Request& r) { delegate.requestDidFinish(r, resultCompleted); });
}

bool UserUnitExtensionManager::start(const std::string& identifier, const fs::path& program, std::string& error) {
    if (!usesServiceManager()) {
        // A new supervisor stops the old program (its destructor) and starts the new one.
        supervisors_.erase(identifier);
        supervisors_[identifier] = std::make_unique<ProcessSupervisor>(program);
        return true;
    }
    const std::string unit = unitName(identifier);
    // daemon-reload comes first, so the manager reads the file just written before enable and
    // restart act on it.
    if (!systemctl({"daemon-reload"}, error) || !systemctl({"enable", unit}, error)) return false;
    // A repair starts over: the failure count of earlier starts goes, and a running daemon
    // restarts on the unit just written.
    systemctlSucceeds({"reset-failed", unit});
    // restart also starts a unit that is stopped.
    return systemctl({"restart", unit}, error);
}

void UserUnitExtensionManager::deactivate(const std::shared_ptr<Request>& request) {
    // The user wants no camera now: an activation that waits for the system part installs nothing
    // once the part appears.
    waitingForSystemPart_.reset();
    const std::string identifier = request->identifier();
    std::error_code missing;
    // The unit file is the record of the installation: without it the request fails as not
    // installed, even if a supervised child runs.
    if (!fs::exists(unitPath(identifier), missing)) {
        fail(request, RequestError::make(ErrorCode::extensionNotFound, "The extension is not installed."));
        return;
    }
    std::string error;
    bool stopped = true;
    if (usesServiceManager()) {
        // --now stops the unit as well as disabling it.
        stopped = systemctl({"disable", "--now", unitName(identifier)}, error);
    } else {
        supervisors_.erase(identifier);
    }
    std::error_code removal;
    // remove returns false without an error when the file is already gone; only a real error fails
    // the deactivation.
    if (stopped && !fs::remove(unitPath(identifier), removal) && removal) {
        stopped = false;
        error = "Cannot remove " + unitPath(identifier).string() + ": " + removal.message();
    }
    if (stopped && usesServiceManager()) {
        // The reload after the removal makes the manager forget the unit.
        stopped = systemctl({"daemon-reload"}, error);
        // A daemon that had failed leaves no record behind.
        systemctlSucceeds({"reset-failed", unitName(identifier)});
    }
    if (!stopped) {
        fail(request, RequestError::make(ErrorCode::installFailed, error));
        return;
    }
    request->deliver([](RequestDelegate& delegate, const Request& r) { delegate.requestDidFinish(r, resultCompleted); });
}

CommandResult UserUnitExtensionManager::runSystemctl(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"--user"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return configuration_.runCommand("systemctl", command);
}

bool UserUnitExtensionManager::systemctl(const std::vector<std::string>& arguments, std::string& error) {
    const auto result = runSystemctl(arguments);
    if (result.status == 0) return true;
    std::string text = "systemctl --user";
    for (const auto& argument : arguments) text += " " + argument;
    // Only the first line of the error output is kept.
    const std::string reason = result.errorOutput.substr(0, result.errorOutput.find('\n'));
    // Status 1 with error output "Unit x.service not found.\n..." gives "systemctl --user enable
    // x.service failed with status 1: Unit x.service not found."; with no status, the text says
    // the command could not be started.
    error = text + (result.status ? " failed with status " + std::to_string(*result.status) : " could not be started") +
            (reason.empty() ? "." : ": " + reason);
    return false;
}

// The error output is ignored; only exit status 0 counts as success.
bool UserUnitExtensionManager::systemctlSucceeds(const std::vector<std::string>& arguments) {
    return runSystemctl(arguments).status == 0;
}

} // namespace sysext
