#pragma once

#include "Platform/Foundation/SerialQueue.hpp"
#include "Platform/SystemExtensions/ExtensionBundle.hpp"
#include "Platform/SystemExtensions/ProcessSupervisor.hpp"
#include "Platform/SystemExtensions/Request.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sysext {

// A kernel module the extension needs (its "system part"); loading it needs root, so the user's
// approval.
struct SystemPart {
    std::string module;
    std::vector<std::string> parameters;
};

// Runs a command to its end and gives its exit status; nothing when it could not be started.
using CommandRunner = std::function<std::optional<int>(const std::string& program, const std::vector<std::string>&)>;

// Installs extensions carried by the application as systemd user services: activation writes
// "<identifier>.service" into the user unit folder, reloads the user's service manager and
// enables and starts the unit; deactivation disables, stops and removes it. Where no user
// service manager runs, the unit file is still written as the record of the installation and
// the extension runs as a supervised child of this process. An extension whose system part is
// missing waits, after asking for the user's approval, until the part is present.
class UserUnitExtensionManager : public ExtensionManager {
public:
    struct Configuration {
        ApplicationLocation application;
        // Default: $XDG_CONFIG_HOME/systemd/user (~/.config/systemd/user).
        std::filesystem::path unitFolder;
        // Default: $XDG_RUNTIME_DIR; a user service manager runs when it holds systemd/private.
        std::optional<std::filesystem::path> runtimeFolder;
        std::filesystem::path modulesFolder = "/sys/module";
        std::optional<SystemPart> systemPart;
        CommandRunner runCommand;
        std::chrono::milliseconds approvalPollInterval = std::chrono::seconds(1);

        // The user's folders and the real commands.
        static Configuration standard(ApplicationLocation application, std::optional<SystemPart> systemPart);
    };

    explicit UserUnitExtensionManager(Configuration configuration);
    ~UserUnitExtensionManager() override;

    void submitRequest(std::shared_ptr<Request> request) override;

    // True when a user service manager runs, so units are used rather than supervised children.
    bool usesServiceManager() const;

private:
    std::filesystem::path unitPath(const std::string& identifier) const;
    std::optional<ExtensionProperties> installedProperties(const std::string& identifier);
    void findProperties(const std::shared_ptr<Request>& request);
    void activate(const std::shared_ptr<Request>& request, bool approvalAsked);
    void install(const std::shared_ptr<Request>& request, const ExtensionBundle& bundle);
    void deactivate(const std::shared_ptr<Request>& request);
    bool systemPartPresent() const;
    // Runs systemctl --user with `arguments`; a failure becomes the text of `error`.
    bool systemctl(const std::vector<std::string>& arguments, std::string& error);

    Configuration configuration_;
    // Confined to the queue. Declared before it so that the queue stops first.
    std::map<std::string, std::unique_ptr<ProcessSupervisor>> supervisors_;
    foundation::SerialQueue queue_{"Glimsora.SystemExtensions"};
};

// Asks the user to approve loading the system part: starts pkexec modprobe with the module and
// its parameters, without waiting. False when pkexec could not be started.
bool requestSystemPartApproval(const SystemPart& part);

// Text for a unit file's ExecStart: the path in double quotes with \, ", % and $ escaped.
// Nothing for a path with control characters, which no escaping can carry.
std::optional<std::string> quotedExecPath(const std::filesystem::path& program);

} // namespace sysext
