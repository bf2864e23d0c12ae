#include "Platform/SystemExtensions/UserUnitExtensionManager.hpp"

#include "Platform/Foundation/AppGroupContainer.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Process.hpp"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace sysext {

namespace fs = std::filesystem;

namespace {

constexpr const char* identifierKey = "X-SystemExtensionIdentifier=";
constexpr const char* versionKey = "X-SystemExtensionVersion=";

// Identifiers become file and unit names: letters, digits, ".", "-" and "_" only.
bool isSafeIdentifier(const std::string& identifier) {
    return !identifier.empty() && identifier.front() != '.' &&
           std::all_of(identifier.begin(), identifier.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '.' || c == '-' || c == '_';
           });
}

bool hasControlCharacters(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

std::optional<fs::path> environmentPath(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') return std::nullopt;
    return fs::path(value);
}

std::string unitText(const std::string& identifier, const std::string& version, const std::string& execStart) {
    std::ostringstream text;
    text << "[Unit]\n"
         << "Description=" << identifier << "\n"
         << identifierKey << identifier << "\n"
         << versionKey << version << "\n\n"
         << "[Service]\n"
         << "ExecStart=" << execStart << "\n"
         << "Restart=on-failure\n"
         << "RestartSec=1\n\n"
         << "[Install]\n"
         << "WantedBy=default.target\n";
    return text.str();
}

} // namespace

std::optional<std::string> quotedExecPath(const fs::path& program) {
    const std::string path = program.string();
    if (hasControlCharacters(path)) return std::nullopt;
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '\\' || c == '"') quoted += '\\';
        if (c == '%' || c == '$') quoted += c;
        quoted += c;
    }
    return quoted + "\"";
}

bool requestSystemPartApproval(const SystemPart& part) {
    std::vector<std::string> arguments{"modprobe", part.module};
    arguments.insert(arguments.end(), part.parameters.begin(), part.parameters.end());
    return foundation::launchDetached("pkexec", arguments);
}

UserUnitExtensionManager::Configuration UserUnitExtensionManager::Configuration::standard(
    ApplicationLocation application, std::optional<SystemPart> systemPart) {
    Configuration configuration;
    configuration.application = std::move(application);
    configuration.unitFolder = environmentPath("XDG_CONFIG_HOME").value_or(foundation::homeDirectory() / ".config") /
                               "systemd" / "user";
    configuration.runtimeFolder = environmentPath("XDG_RUNTIME_DIR");
    configuration.systemPart = std::move(systemPart);
    configuration.runCommand = [](const std::string& program, const std::vector<std::string>& arguments) {
        const auto termination = foundation::runProcess(program, arguments);
        return termination ? std::optional(termination->exitStatus.value_or(-1)) : std::nullopt;
    };
    return configuration;
}

UserUnitExtensionManager::UserUnitExtensionManager(Configuration configuration)
    : configuration_(std::move(configuration)) {}

UserUnitExtensionManager::~UserUnitExtensionManager() = default;

bool UserUnitExtensionManager::usesServiceManager() const {
    std::error_code error;
    return configuration_.runtimeFolder && fs::exists(*configuration_.runtimeFolder / "systemd" / "private", error);
}

void UserUnitExtensionManager::submitRequest(std::shared_ptr<Request> request) {
    queue_.async([this, request] {
        if (!isSafeIdentifier(request->identifier())) {
            request->deliver([](RequestDelegate& delegate, const Request& r) {
                delegate.requestDidFail(r, RequestError::make(ErrorCode::validationFailed,
                                                              "The extension identifier is not valid."));
            });
            return;
        }
        switch (request->kind()) {
        case Request::Kind::properties: findProperties(request); break;
        case Request::Kind::activation: activate(request, false); break;
        case Request::Kind::deactivation: deactivate(request); break;
        }
    });
}

fs::path UserUnitExtensionManager::unitPath(const std::string& identifier) const {
    return configuration_.unitFolder / (identifier + ".service");
}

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
        if (line.starts_with(versionKey)) properties.bundleVersion = line.substr(std::string(versionKey).size());
    }
    if (usesServiceManager()) {
        const auto status = configuration_.runCommand("systemctl", {"--user", "is-enabled", "--quiet", identifier + ".service"});
        properties.isEnabled = status == 0;
    } else {
        const auto supervisor = supervisors_.find(identifier);
        properties.isEnabled = supervisor != supervisors_.end() && supervisor->second->currentPid() > 0;
    }
    return properties;
}

void UserUnitExtensionManager::findProperties(const std::shared_ptr<Request>& request) {
    std::vector<ExtensionProperties> found;
    if (auto properties = installedProperties(request->identifier())) found.push_back(std::move(*properties));
    request->deliver([found](RequestDelegate& delegate, const Request& r) { delegate.requestFoundProperties(r, found); });
}

bool UserUnitExtensionManager::systemPartPresent() const {
    std::error_code error;
    return !configuration_.systemPart || fs::exists(configuration_.modulesFolder / configuration_.systemPart->module, error);
}

void UserUnitExtensionManager::activate(const std::shared_ptr<Request>& request, bool approvalAsked) {
    const auto bundles = embeddedExtensionBundles(configuration_.application.contents);
    const auto bundle = std::find_if(bundles.begin(), bundles.end(), [&](const ExtensionBundle& candidate) {
        return candidate.bundleIdentifier() == request->identifier();
    });
    if (bundle == bundles.end()) {
        request->deliver([](RequestDelegate& delegate, const Request& r) {
            delegate.requestDidFail(r, RequestError::make(ErrorCode::extensionNotFound,
                                                          "The extension is not inside the application."));
        });
        return;
    }
    if (!systemPartPresent()) {
        // Like an extension awaiting approval, the request stays pending until the part appears.
        if (!approvalAsked) {
            request->deliver([](RequestDelegate& delegate, const Request& r) { delegate.requestNeedsUserApproval(r); });
        }
        queue_.asyncAfter(configuration_.approvalPollInterval, [this, request] { activate(request, true); });
        return;
    }
    install(request, *bundle);
}

void UserUnitExtensionManager::install(const std::shared_ptr<Request>& request, const ExtensionBundle& bundle) {
    const auto fail = [&request](ErrorCode code, std::string description) {
        request->deliver([error = RequestError::make(code, std::move(description))](RequestDelegate& delegate,
                                                                                    const Request& r) {
            delegate.requestDidFail(r, error);
        });
    };
    const std::string identifier = request->identifier();
    const std::string version = bundle.bundleVersion().value_or("");
    const auto program = bundle.executable();
    const auto execStart = program ? quotedExecPath(*program) : std::nullopt;
    if (!program || !execStart || hasControlCharacters(version) || ::access(program->c_str(), X_OK) != 0) {
        fail(ErrorCode::validationFailed, "The extension has no program that can run.");
        return;
    }

    const auto existing = installedProperties(identifier);
    const bool replacing = existing && existing->bundleVersion != version;
    if (replacing) {
        const ExtensionProperties replacement{.bundleIdentifier = identifier, .bundleVersion = version, .isEnabled = true};
        if (request->askReplacement(*existing, replacement) == ReplacementAction::cancel) {
            fail(ErrorCode::requestCanceled, "The replacement of the installed extension was refused.");
            return;
        }
    }

    try {
        foundation::writeFileAtomically(unitPath(identifier), unitText(identifier, version, *execStart),
                                        {.fileMode = 0644, .directoryMode = 0755});
    } catch (const std::system_error& error) {
        fail(ErrorCode::installFailed, error.what());
        return;
    }

    std::string error;
    const std::string unit = identifier + ".service";
    if (usesServiceManager()) {
        if (!systemctl({"daemon-reload"}, error) || !systemctl({"enable", "--now", unit}, error) ||
            (replacing && !systemctl({"restart", unit}, error))) {
            fail(ErrorCode::installFailed, error);
            return;
        }
    } else {
        // A new supervisor stops the old program (its destructor) and starts the new one.
        supervisors_.erase(identifier);
        supervisors_[identifier] = std::make_unique<ProcessSupervisor>(*program);
    }
    request->deliver([](RequestDelegate& delegate, const Request& r) { delegate.requestDidFinish(r, resultCompleted); });
}

void UserUnitExtensionManager::deactivate(const std::shared_ptr<Request>& request) {
    const std::string identifier = request->identifier();
    std::error_code missing;
    if (!fs::exists(unitPath(identifier), missing)) {
        request->deliver([](RequestDelegate& delegate, const Request& r) {
            delegate.requestDidFail(r, RequestError::make(ErrorCode::extensionNotFound, "The extension is not installed."));
        });
        return;
    }
    std::string error;
    bool stopped = true;
    if (usesServiceManager()) {
        stopped = systemctl({"disable", "--now", identifier + ".service"}, error);
    } else {
        supervisors_.erase(identifier);
    }
    std::error_code removal;
    if (stopped && !fs::remove(unitPath(identifier), removal) && removal) {
        stopped = false;
        error = "Cannot remove " + unitPath(identifier).string() + ": " + removal.message();
    }
    if (stopped && usesServiceManager()) {
        stopped = systemctl({"daemon-reload"}, error);
    }
    if (!stopped) {
        request->deliver([error](RequestDelegate& delegate, const Request& r) {
            delegate.requestDidFail(r, RequestError::make(ErrorCode::installFailed, error));
        });
        return;
    }
    request->deliver([](RequestDelegate& delegate, const Request& r) { delegate.requestDidFinish(r, resultCompleted); });
}

bool UserUnitExtensionManager::systemctl(const std::vector<std::string>& arguments, std::string& error) {
    std::vector<std::string> command{"--user"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto status = configuration_.runCommand("systemctl", command);
    if (status == 0) return true;
    std::string text = "systemctl";
    for (const auto& argument : command) text += " " + argument;
    error = text + (status ? " failed with status " + std::to_string(*status) + "." : " could not be started.");
    return false;
}

} // namespace sysext
