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

// How a command run to its end went: its exit status (none when it could not be started or was
// killed) and what it wrote to standard error.
struct CommandResult {
    std::optional<int> status;
    std::string errorOutput;
};

// Runs a command to its end.
using CommandRunner = std::function<CommandResult(const std::string& program, const std::vector<std::string>&)>;

// Installs extensions carried by the application as systemd user services: activation writes
// "<identifier>.service" (see UserUnit.hpp) into the user unit folder, reloads the user's service
// manager, enables the unit and (re)starts it; deactivation disables, stops and removes it. An
// installed unit counts as enabled only while it is the one this application would write (same
// program, same folders; the variables of the start that wrote it may differ), enabled and
// running, so a probe from another copy of the application, or after a failure or a stop, leads
// to a new activation. Where no user service manager
// runs, the unit file is still written as the record of the installation and the extension runs
// as a supervised child of this process. An extension whose system part is missing waits, after
// asking for the user's approval, until the part is present.
class UserUnitExtensionManager : public ExtensionManager {
public:
    struct Configuration {
        ApplicationLocation application;
        // Default: $XDG_CONFIG_HOME/systemd/user (~/.config/systemd/user).
        std::filesystem::path unitFolder;
        // Default: $XDG_RUNTIME_DIR, else /run/user/<uid>; a user service manager runs when it
        // holds systemd/private.
        std::optional<std::filesystem::path> runtimeFolder;
        std::filesystem::path modulesFolder = "/sys/module";
        std::optional<SystemPart> systemPart;
        // What the units get besides the program (see UserUnitDescription); the writable folders
        // are also made (0700) before a unit starts.
        std::vector<std::pair<std::string, std::string>> environment;
        std::vector<std::filesystem::path> writableFolders;
        std::string runtimeFolderName;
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
    std::optional<ExtensionBundle> embeddedBundle(const std::string& identifier) const;
    // The unit this application would install for `bundle`; nothing when it cannot be written.
    std::optional<std::string> unitText(const ExtensionBundle& bundle) const;
    std::optional<ExtensionProperties> installedProperties(const std::string& identifier);
    bool serviceRuns(const std::string& identifier);
    void findProperties(const std::shared_ptr<Request>& request);
    void activate(const std::shared_ptr<Request>& request, bool approvalAsked);
    void install(const std::shared_ptr<Request>& request, const ExtensionBundle& bundle);
    // Loads the written unit into the service manager and (re)starts it, or the supervised child.
    bool start(const std::string& identifier, const std::filesystem::path& program, std::string& error);
    void deactivate(const std::shared_ptr<Request>& request);
    bool systemPartPresent() const;
    CommandResult runSystemctl(const std::vector<std::string>& arguments);
    // Runs systemctl --user with `arguments`; a failure becomes the text of `error`.
    bool systemctl(const std::vector<std::string>& arguments, std::string& error);
    bool systemctlSucceeds(const std::vector<std::string>& arguments);

    Configuration configuration_;
    // Confined to the queue. Declared before it so that the queue stops first.
    std::map<std::string, std::unique_ptr<ProcessSupervisor>> supervisors_;
    foundation::SerialQueue queue_{"Glimsora.SystemExtensions"};
};

// Asks the user to approve loading the system part: starts pkexec modprobe with the module and
// its parameters, without waiting. False when pkexec could not be started.
bool requestSystemPartApproval(const SystemPart& part);

} // namespace sysext
