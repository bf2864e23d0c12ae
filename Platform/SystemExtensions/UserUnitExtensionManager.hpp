#pragma once

#include "Platform/Foundation/SerialQueue.hpp"
#include "Platform/SystemExtensions/ExtensionBundle.hpp"
#include "Platform/SystemExtensions/ProcessSupervisor.hpp"
#include "Platform/SystemExtensions/Request.hpp"
#include "Platform/SystemExtensions/SystemPartApproval.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sysext {

// Runs a command to its end.
using CommandRunner = std::function<CommandResult(const std::string& program, const std::vector<std::string>&)>;

// Installs extensions carried by the application as systemd user services: activation writes
// "<identifier>.service" (see UserUnit.hpp) into the user unit folder, reloads the user's service
// manager, enables the unit and (re)starts it; deactivation disables, stops and removes it. An
// installed unit counts as enabled only while it is the one this application would write (same
// program, same folders; the variables of the start that wrote it may differ), enabled and
// running, and its system part is loaded and serves it, so a probe from another copy of the
// application, after a failure or a stop, or after a restart that unloaded the part, leads to a
// new activation. Where no user service manager
// runs, the unit file is still written as the record of the installation and the extension runs
// as a supervised child of this process. An activation whose system part is missing waits, after
// asking for the user's approval, until the part is present (one activation at a time: a newer
// one takes the waiting one's place, a deactivation ends it), and fails when the approval cannot
// be had; one whose part is loaded but does not serve the extension fails with the part's advice.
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
        // Where the module loader that the approval runs is looked for.
        std::vector<std::filesystem::path> programFolders = systemProgramFolders;
        std::optional<SystemPart> systemPart;
        // What the units get besides the program (see UserUnitDescription); the writable folders
        // are also made (0700) before a unit starts.
        std::vector<std::pair<std::string, std::string>> environment;
        std::vector<std::filesystem::path> writableFolders;
        std::string runtimeFolderName;
        // Runs systemctl.
        CommandRunner runCommand;
        // Runs the approval command (SystemPartApproval.hpp), waiting for the user's answer.
        CommandRunner runApproval;
        std::chrono::milliseconds approvalPollInterval = std::chrono::seconds(1);

        // The user's folders and the real commands.
        static Configuration standard(ApplicationLocation application, std::optional<SystemPart> systemPart);
    };

    explicit UserUnitExtensionManager(Configuration configuration);
    ~UserUnitExtensionManager() override;

    void submitRequest(std::shared_ptr<Request> request) override;

    // True when a user service manager runs, so units are used rather than supervised children.
    bool usesServiceManager() const;

    // Asks the user to approve loading the system part that the waiting activation needs; once
    // the approval ends without it, that activation fails with the reason. One approval at a time.
    // The manager may go while the user is still asked: it does not wait for the answer, which is
    // then dropped.
    void approveSystemPart();

private:
    std::filesystem::path unitPath(const std::string& identifier) const;
    std::optional<ExtensionBundle> embeddedBundle(const std::string& identifier) const;
    // The unit this application would install for `bundle`; nothing when it cannot be written.
    std::optional<std::string> unitText(const ExtensionBundle& bundle) const;
    std::optional<ExtensionProperties> installedProperties(const std::string& identifier);
    bool serviceRuns(const std::string& identifier);
    void findProperties(const std::shared_ptr<Request>& request);
    void activate(const std::shared_ptr<Request>& request);
    // Waits for the system part on behalf of the activation that waits for it.
    void waitForSystemPart(const std::shared_ptr<Request>& request);
    // Activates the waiting request once its part is present; true when none waits any more.
    bool resumeWhenSystemPartPresent();
    void pollSystemPart();
    void approvalEnded(const std::optional<RequestError>& failure);
    void install(const std::shared_ptr<Request>& request, const ExtensionBundle& bundle);
    // Loads the written unit into the service manager and (re)starts it, or the supervised child.
    bool start(const std::string& identifier, const std::filesystem::path& program, std::string& error);
    void deactivate(const std::shared_ptr<Request>& request);
    bool systemPartPresent() const;
    bool systemPartServes() const;
    CommandResult runSystemctl(const std::vector<std::string>& arguments);
    // Runs systemctl --user with `arguments`; a failure becomes the text of `error`.
    bool systemctl(const std::vector<std::string>& arguments, std::string& error);
    bool systemctlSucceeds(const std::vector<std::string>& arguments);

    Configuration configuration_;
    // Confined to the queue. Declared before it so that the queue stops first.
    std::map<std::string, std::unique_ptr<ProcessSupervisor>> supervisors_;
    std::shared_ptr<Request> waitingForSystemPart_;
    bool systemPartPollScheduled_ = false;
    // Set by approveSystemPart, cleared on the queue once the approval has ended.
    std::atomic<bool> approvalRuns_ = false;
    foundation::SerialQueue queue_{"Glimsora.SystemExtensions"};
    // Where the thread that waits for the user's answer hands it over; the destructor unhooks it.
    struct ApprovalAnswers;
    std::shared_ptr<ApprovalAnswers> approvalAnswers_;
};

} // namespace sysext
