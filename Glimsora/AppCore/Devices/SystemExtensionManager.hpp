#pragma once

#include "Glimsora/Analytics/AnalyticsClient.hpp"
#include "Glimsora/AppCore/Devices/ApplicationCopy.hpp"
#include "Glimsora/AppCore/Devices/CameraState.hpp"
#include "Glimsora/AppCore/Devices/ExtensionHealth.hpp"
#include "Platform/Foundation/SerialQueue.hpp"
#include "Platform/SystemExtensions/ExtensionBundle.hpp"
#include "Platform/SystemExtensions/Request.hpp"

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace glimsora {

// Installs the camera daemon and follows its health: checks where the application runs, finds
// the daemon inside it, asks whether that version is installed and running, and otherwise
// requests its activation; answers the requests; removes it; moves the application into
// ~/Applications. Lives on the Qt main thread; every answer arrives there.
class SystemExtensionManager : public QObject, private sysext::RequestDelegate {
    Q_OBJECT

public:
    struct Dependencies {
        sysext::ApplicationLocation application;
        std::shared_ptr<sysext::ExtensionManager> extensionManager;
        // "~/Applications": the folder activation requires and the move copies into.
        std::filesystem::path applicationsFolder;
        // The running program, relaunched from the moved copy.
        std::filesystem::path executable;
        std::function<void(const std::string& event, const AnalyticsProperties&)> recordEvent;
        // Starts the program once this process has ended; false when it cannot.
        std::function<bool(const std::filesystem::path& program)> relaunch;
        std::function<void()> terminate;
        // Asks the user to approve loading the camera's kernel module; a refusal or failure
        // arrives as the failure of the waiting activation.
        std::function<void()> approveSystemPart;

        // The application (the running one unless told), the user's service manager and the real
        // commands.
        static Dependencies standard(sysext::ApplicationLocation application = sysext::ApplicationLocation::current());
    };

    explicit SystemExtensionManager(Dependencies dependencies, QObject* parent = nullptr);
    ~SystemExtensionManager() override;

    // Where the camera's installation stands, as every window tells it.
    const CameraState& cameraState() const { return state_; }
    ExtensionHealth health() const { return state_.health; }
    const std::string& status() const { return state_.status; }
    // What went wrong, in the user's words, while the health is failed; empty otherwise.
    const std::string& failure() const { return state_.failure; }
    // What the user has to change before the camera can install, where that is known.
    InstallObstacle obstacle() const { return state_.obstacle; }
    // How far the copy of a move has come; nothing while no move runs.
    const std::optional<CopyProgress>& moveProgress() const { return moveProgress_; }

    // Checks the camera as it is now. A need for approval that the user knows of already stays on
    // screen as it is (asked, waiting in the password dialog, or failed with its reason) unless
    // the camera is found back.
    void activateIfNeeded();
    // The user's request to install or repair the camera: when its module needs approval, the
    // system's password dialog opens at once.
    void install();
    void uninstall();
    // Copies the installation folder into ~/Applications off the main thread, then relaunches the
    // copy and terminates (or, when the copy cannot be started, keeps running and says so);
    // moveProgress follows the copy and moveFinished tells the outcome. Only an installation
    // folder (one that carries the camera) is copied.
    void moveToApplications();
    // Opens the system's password dialog that approves loading the camera's kernel module.
    void approveSystemPart();

    bool installLocationAllowsActivation() const;

signals:
    void cameraStateChanged();
    void moveProgressChanged();
    void moveFinished(bool moved);
    // The camera's module waits for an approval that no one has asked the user for yet: a start
    // found the camera gone (as after a restart). Once per need: the checks that find it again
    // until the camera is back (or removed) are quiet.
    void approvalNeeded();

private:
    void requestFoundProperties(const sysext::Request& request,
                                const std::vector<sysext::ExtensionProperties>& properties) override;
    void requestDidFinish(const sysext::Request& request, std::int64_t result) override;
    void requestDidFail(const sysext::Request& request, const sysext::RequestError& error) override;
    void requestNeedsUserApproval(const sysext::Request& request) override;
    sysext::ReplacementAction actionForReplacing(const sysext::Request& request,
                                                 const sysext::ExtensionProperties& existing,
                                                 const sysext::ExtensionProperties& replacement) override;

    std::optional<sysext::ExtensionBundle> embeddedExtensionBundle() const;
    std::optional<std::string> embeddedExtensionVersion() const;
    // The location and bundle checks that precede a request; the identifier when both pass.
    std::optional<std::string> checkedIdentifier(bool checkLocation);
    // Runs work on the main thread, and only while this manager exists.
    sysext::CallbackQueue mainThreadQueue() const;
    std::shared_ptr<sysext::Request> submit(sysext::Request::Kind kind, const std::string& identifier);
    void requestActivation(bool approveWhenNeeded);
    // A new health with its status, obstacle and failure (and the failure's command), published at
    // once; the password dialog counts as closed.
    void set(ExtensionHealth health, std::string status, InstallObstacle obstacle = InstallObstacle::none,
             std::string failure = {}, std::string failureCommand = {});
    void setStatus(std::string status);
    void publish(CameraState state);
    void record(const std::string& event, const AnalyticsProperties& properties) const;
    // Why the running application cannot be copied into ~/Applications; nothing when it can.
    std::optional<std::string> moveObstacle() const;
    void setMoveProgress(std::optional<CopyProgress> progress);
    void finishMove(const std::optional<std::string>& failure, const std::filesystem::path& relaunchTarget);
    void failMove(std::string status);

    Dependencies dependencies_;
    CameraState state_;
    // The pending activation was the user's request: an approval it needs is asked for at once.
    bool approveWhenNeeded_ = false;
    // The user knows that the camera's module waits for their approval (they were told, asked
    // for the password dialog, or saw the approval fail) and the camera is not back yet: checks
    // that find the same need neither change what the windows say nor tell the user again.
    bool approvalNeedKnown_ = false;
    // A moved copy could not start because ~/Applications runs no programs: the move never helps
    // in this run, however often it is offered.
    bool applicationsRunsNoPrograms_ = false;
    std::shared_ptr<sysext::Request> probeRequest_;
    std::optional<CopyProgress> moveProgress_;
    // Answers posted to the main thread run only while this manager lives.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    foundation::SerialQueue moveQueue_{"Glimsora.MoveToApplications"};
};

} // namespace glimsora
