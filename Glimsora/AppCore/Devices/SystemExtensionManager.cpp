/*
 * Runs the camera daemon's installation on the Qt main thread. Public actions pass
 * checkedIdentifier, then submit requests to the extension manager, whose delegate answers come
 * back through mainThreadQueue and become one CameraState via set, setStatus and publish. A
 * properties probe compares the installed version with the embedded one and otherwise starts an
 * activation on the check's behalf. approveWhenNeeded_ and approvalNeedKnown_ decide whether a
 * need for approval opens the password dialog, is announced once through approvalNeeded, or stays
 * quiet. moveToApplications copies the folder on a serial queue, posts whole-percent progress
 * back, then relaunches the copy and quits, or reports why it cannot.
 */
#include "Glimsora/AppCore/Devices/SystemExtensionManager.hpp"

#include "Glimsora/AppCore/Devices/ApplicationCopy.hpp"
#include "Glimsora/AppCore/Devices/CameraUnitConfiguration.hpp"
#include "Platform/Foundation/AppGroupContainer.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/UTF8Text.hpp"
#include "Platform/SystemExtensions/UserUnitExtensionManager.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include <sys/statvfs.h>

#include <utility>

namespace glimsora {

namespace fs = std::filesystem;

namespace {

const foundation::Logger& log() {
    static const foundation::Logger logger("com.durnvexel.glimsora", "camera-install");
    return logger;
}

// The same text for the same outcome lets publish treat a repeated result as no change.
const char* const missingExtensionMessage = "Could not find the embedded system extension inside the app bundle.";
const char* const activeMessage = "Glimsora camera extension is active.";
const char* const notInstalledMessage = "Glimsora camera extension is not installed.";
const char* const approvalNeededMessage = "The Glimsora camera needs your approval to load its kernel module.";
const char* const approvalAskedMessage = "Waiting for approval in the system authentication dialog.";
const char* const approvalStillNeededMessage = "The Glimsora camera still waits for your approval.";

// Where `path` really lies: a home or ~/Applications reached through a symbolic link compares
// equal to the folder it leads to, as the running program's own path (resolved) does.
fs::path realLocation(const fs::path& path) {
    // weakly_canonical resolves symbolic links in the part of the path that exists. On error, a
    // lexical normalisation still gives something to compare.
    std::error_code error;
    fs::path real = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : real;
}

// Whether `path` lies on a file system mounted noexec, from which no program starts.
bool runsNoPrograms(const fs::path& path) {
    struct statvfs fileSystem {};
    // A failed statvfs counts as "runs programs", so the noexec explanation appears only when the
    // flag is actually read.
    return ::statvfs(path.c_str(), &fileSystem) == 0 && (fileSystem.f_flag & ST_NOEXEC) != 0;
}

} // namespace

// The same manager object serves both the requests and the approval lambda, so the dialog acts on
// the manager whose activation waits.
SystemExtensionManager::Dependencies SystemExtensionManager::Dependencies::standard(
    sysext::ApplicationLocation application) {
    auto extensionManager = std::make_shared<sysext::UserUnitExtensionManager>(cameraUnitConfiguration(application));
    return Dependencies{
        .application = application,
        .extensionManager = extensionManager,
        .applicationsFolder = foundation::homeDirectory() / "Applications",
        .executable = QCoreApplication::applicationFilePath().toStdString(),
        .recordEvent = [](const std::string& event,
                          const AnalyticsProperties& properties) { AnalyticsClient::shared().capture(event, properties); },
        // The copy starts once this instance has let go of the single-instance socket.
        .relaunch = [](const fs::path& program) { return foundation::launchAfterExit(program, {}, std::chrono::seconds(30)); },
        .terminate = [] { QCoreApplication::quit(); },
        .approveSystemPart = [extensionManager] { extensionManager->approveSystemPart(); },
    };
}

SystemExtensionManager::SystemExtensionManager(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)) {}

SystemExtensionManager::~SystemExtensionManager() = default;

// The trailing separator makes "/home/u/ApplicationsOld/G" fail against "/home/u/Applications/". A
// bundle that is the folder itself also fails, since its path lacks that separator.
bool SystemExtensionManager::installLocationAllowsActivation() const {
    const std::string path = realLocation(dependencies_.application.bundle).string();
    const std::string applications = (realLocation(dependencies_.applicationsFolder) / "").string();
    // An AppImage runs from a temporary mount, the counterpart of a translocated copy.
    return path.find("/.mount_") == std::string::npos && path.starts_with(applications);
}

std::optional<sysext::ExtensionBundle> SystemExtensionManager::embeddedExtensionBundle() const {
    auto bundles = sysext::embeddedExtensionBundles(dependencies_.application.contents);
    if (bundles.empty()) return std::nullopt;
    // Only the first embedded bundle is ever used.
    return std::move(bundles.front());
}

std::optional<std::string> SystemExtensionManager::embeddedExtensionVersion() const {
    const auto bundle = embeddedExtensionBundle();
    return bundle ? bundle->bundleVersion() : std::nullopt;
}

// The checks run in order: location, then UTF-8 name, then embedded bundle. With checkLocation
// false, as for uninstall, only the bundle is checked, so removal works from any folder. The
// notInApplications obstacle is set only after a move found ~/Applications noexec.
std::optional<std::string> SystemExtensionManager::checkedIdentifier(bool checkLocation) {
    if (checkLocation && !installLocationAllowsActivation()) {
        set(ExtensionHealth::notInApplications,
            "Glimsora is running from " + dependencies_.application.bundle.parent_path().string() +
                " \u2014 Glimsora needs it in ~/Applications before the camera can install.",
            applicationsRunsNoPrograms_ ? InstallObstacle::applicationsRunsNoPrograms : InstallObstacle::none);
        return std::nullopt;
    }
    // systemd refuses a unit whose paths are not UTF-8 text.
    const std::string folder = dependencies_.application.bundle.string();
    if (checkLocation && !foundation::isValidUTF8(folder)) {
        set(ExtensionHealth::failed,
            "Glimsora cannot install the camera from " + foundation::replacingInvalidUTF8(folder) +
                ": the folder's name is not UTF-8 text. Rename the folder, then reopen Glimsora.",
            InstallObstacle::folderNameNotUTF8);
        return std::nullopt;
    }
    const auto bundle = embeddedExtensionBundle();
    auto identifier = bundle ? bundle->bundleIdentifier() : std::nullopt;
    // A missing bundle or identifier fails with no obstacle, so the windows offer no specific fix.
    if (!identifier) {
        set(ExtensionHealth::failed, missingExtensionMessage);
    }
    return identifier;
}

sysext::CallbackQueue SystemExtensionManager::mainThreadQueue() const {
    // Work is posted with a queued connection even when called on the main thread, so it always
    // runs later from the event loop. The weak pointer drops it once alive_ has gone with this
    // manager.
    return [alive = std::weak_ptr<bool>(alive_)](std::function<void()> work) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, work = std::move(work)] {
                if (alive.lock()) work();
            },
            Qt::QueuedConnection);
    };
}

std::shared_ptr<sysext::Request> SystemExtensionManager::submit(sysext::Request::Kind kind,
                                                                 const std::string& identifier) {
    // Answers come from the layer's thread.
    auto request = sysext::Request::make(kind, identifier, mainThreadQueue(), this);
    dependencies_.extensionManager->submitRequest(request);
    return request;
}

void SystemExtensionManager::activateIfNeeded() {
    const auto identifier = checkedIdentifier(true);
    if (!identifier) return;
    // While an approval need is known, the needs-approval screen stays instead of flashing
    // "checking". A new probe replaces the old one, and answers to the old one are ignored.
    if (!approvalNeedKnown_) set(ExtensionHealth::checking, "Checking the Glimsora camera extension\u2026");
    probeRequest_ = submit(sysext::Request::Kind::properties, *identifier);
}

void SystemExtensionManager::install() {
    requestActivation(true);
}

void SystemExtensionManager::requestActivation(bool approveWhenNeeded) {
    const auto identifier = checkedIdentifier(true);
    if (!identifier) return;
    // A check's activation leaves a pending request of the user's as it is.
    approveWhenNeeded_ = approveWhenNeeded_ || approveWhenNeeded;
    // A background retry with a known approval need leaves the screen as it is.
    if (approveWhenNeeded || !approvalNeedKnown_) {
        set(ExtensionHealth::installing, "Requesting activation for " + *identifier + "\u2026");
    }
    submit(sysext::Request::Kind::activation, *identifier);
}

void SystemExtensionManager::uninstall() {
    const auto identifier = checkedIdentifier(false);
    if (!identifier) return;
    // Only the status changes here; the health follows from the answer.
    setStatus("Requesting deactivation for " + *identifier + "\u2026");
    submit(sysext::Request::Kind::deactivation, *identifier);
}

void SystemExtensionManager::requestFoundProperties(const sysext::Request& request,
                                                    const std::vector<sysext::ExtensionProperties>& properties) {
    if (probeRequest_.get() != &request) return; // an answer to an older, replaced probe
    probeRequest_.reset();
    const auto version = embeddedExtensionVersion();
    // Any enabled entry with the embedded version counts, and with no embedded version any enabled
    // entry does. For example, embedded "1.2" against an enabled "1.1" does not match, so an
    // activation follows.
    const bool matches = std::any_of(properties.begin(), properties.end(), [&](const auto& installed) {
        return installed.isEnabled && (!version || installed.bundleVersion == *version);
    });
    if (matches) {
        set(ExtensionHealth::active, activeMessage);
    } else {
        requestActivation(false);
    }
}

void SystemExtensionManager::requestDidFail(const sysext::Request& request, const sysext::RequestError& error) {
    // A failed probe is treated like a missing camera: the check activates without opening the
    // dialog.
    if (probeRequest_.get() == &request) {
        probeRequest_.reset();
        requestActivation(false);
        return;
    }
    // Any other answer ends a pending user request.
    approveWhenNeeded_ = false;
    if (request.kind() == sysext::Request::Kind::deactivation && error.domain == sysext::errorDomain &&
        error.code == static_cast<std::int64_t>(sysext::ErrorCode::extensionNotFound)) {
        // Nothing to remove is what the user asked for, not a failure.
        set(ExtensionHealth::notInstalled, notInstalledMessage);
        return;
    }
    record("extension_activation_result",
           {{"result", "failed"}, {"error_domain", error.domain}, {"error_code", error.code}});
    // The domain and the code are for whoever reads the log; the windows say what happened.
    log().error("System extension request failed with " + error.domain + " " + std::to_string(error.code) + ".");
    const auto is = [&error](sysext::ErrorCode code) {
        return error.domain == sysext::errorDomain && error.code == static_cast<std::int64_t>(code);
    };
    const bool canceled = is(sysext::ErrorCode::requestCanceled);
    // An approval that failed or was canceled leaves the need for it as the user knows it.
    if (!canceled && !is(sysext::ErrorCode::approvalFailed)) approvalNeedKnown_ = false;
    // A cancel shows the system's text bare, with no "failed" prefix, and the approvalCanceled
    // obstacle.
    const InstallObstacle obstacle = is(sysext::ErrorCode::systemPartNotServing) ? InstallObstacle::moduleOfAnotherProgram
                                     : canceled ? InstallObstacle::approvalCanceled
                                                : InstallObstacle::none;
    set(ExtensionHealth::failed,
        canceled ? error.localizedDescription : "System extension request failed: " + error.localizedDescription,
        obstacle, error.localizedDescription, error.command);
}

void SystemExtensionManager::requestNeedsUserApproval(const sysext::Request&) {
    // exchange clears the flag, so a second callback for the same request cannot open the dialog
    // twice.
    if (std::exchange(approveWhenNeeded_, false)) {
        record("extension_activation_result", {{"result", "needs_approval"}});
        // Set before set(), which keeps it because needsApproval is among the healths it leaves
        // alone.
        approvalNeedKnown_ = true;
        set(ExtensionHealth::needsApproval, approvalAskedMessage);
        // Called after set, so the dialog flag and asked status are laid over the freshly
        // published needsApproval state.
        approveSystemPart();
        return;
    }
    // The need was already shown or answered: it only goes to the log, and no signal fires.
    if (approvalNeedKnown_) {
        log().notice(approvalStillNeededMessage);
        return;
    }
    record("extension_activation_result", {{"result", "needs_approval"}});
    approvalNeedKnown_ = true;
    set(ExtensionHealth::needsApproval, approvalNeededMessage);
    emit approvalNeeded();
}

void SystemExtensionManager::requestDidFinish(const sysext::Request& request, std::int64_t result) {
    approveWhenNeeded_ = false;
    // Any finished deactivation means removal, whatever its result. set then clears
    // approvalNeedKnown_.
    if (request.kind() == sysext::Request::Kind::deactivation) {
        // Once removed the camera must be installed again, which the notice offers.
        set(ExtensionHealth::notInstalled, "Glimsora camera extension was removed.");
        return;
    }
    if (result == sysext::resultCompleted) {
        record("extension_activation_result", {{"result", "completed"}});
        set(ExtensionHealth::active, activeMessage);
    } else if (result == sysext::resultWillCompleteAfterReboot) {
        record("extension_activation_result", {{"result", "needs_reboot"}});
        set(ExtensionHealth::needsReboot, "Activation finishes after the next restart.");
    } else {
        set(ExtensionHealth::active, "System extension request finished: " + std::to_string(result) + ".");
    }
}

sysext::ReplacementAction SystemExtensionManager::actionForReplacing(const sysext::Request&,
                                                                     const sysext::ExtensionProperties& existing,
                                                                     const sysext::ExtensionProperties& replacement) {
    setStatus("Replacing extension " + existing.bundleVersion + " with " + replacement.bundleVersion + ".");
    // Always replaces; the two versions are recorded only in the status.
    return sysext::ReplacementAction::replace;
}

void SystemExtensionManager::approveSystemPart() {
    // Every other field is kept. The next set() closes the dialog flag again, since it always
    // writes false.
    CameraState asked = state_;
    asked.approvalDialogOpen = true;
    asked.status = approvalAskedMessage;
    publish(std::move(asked));
    // The dependency may be empty, as in a Dependencies built without it.
    if (dependencies_.approveSystemPart) dependencies_.approveSystemPart();
}

std::optional<std::string> SystemExtensionManager::moveObstacle() const {
    const fs::path source = realLocation(dependencies_.application.bundle);
    if (!embeddedExtensionBundle()) {
        return source.string() + " is not an installation folder of Glimsora: it carries no camera.";
    }
    const std::string folder = (realLocation(dependencies_.applicationsFolder) / "").string();
    // Copying into a folder inside the source would copy into itself. For example, source
    // /home/u/x with ~/Applications at /home/u/x/Applications gives "/home/u/x/Applications/",
    // which starts with "/home/u/x/".
    if (folder.starts_with((source / "").string())) {
        return dependencies_.applicationsFolder.string() + " lies inside " + source.string() + ".";
    }
    return std::nullopt;
}

void SystemExtensionManager::moveToApplications() {
    // moveProgress_ stays set from the start of a copy until failMove clears it; after a success
    // the process terminates instead.
    if (moveProgress_) return; // a move is under way
    if (const auto obstacle = moveObstacle()) {
        finishMove(*obstacle, {});
        return;
    }
    const fs::path source = dependencies_.application.bundle;
    const fs::path folder = dependencies_.applicationsFolder;
    // The program to start again: the same file inside the copied folder, or the copied file.
    const fs::path inside = dependencies_.executable.lexically_relative(source);
    // An executable outside the source gives a relative path starting with "..", or an empty one;
    // then the copied folder itself is relaunched. For example, source /tmp/G with /tmp/G/bin/g
    // gives destination/bin/g.
    const bool executableInside = !inside.empty() && *inside.begin() != "..";
    const std::uintmax_t size = contentSize(source);
    // Set before the copy starts, so a second call is refused at once.
    setMoveProgress(CopyProgress{0, size});
    setStatus("Copying Glimsora (" + sizeText(size) + ") into ~/Applications\u2026");

    // The copy runs on moveQueue_. Everything that touches this goes through onMainThread, which
    // skips it once the manager is gone.
    moveQueue_.async([this, source, folder, inside, executableInside, onMainThread = mainThreadQueue()] {
        // The window hears of every whole percent.
        std::uintmax_t shownPercent = 0;
        const auto outcome = copyApplication(source, folder, [&](const CopyProgress& progress) {
            // An empty copy counts as 100%. Integer division floors, so 512 of 1000 bytes shows
            // 51. 0% is never posted again, since it was published before the copy.
            const std::uintmax_t percent = progress.bytesTotal == 0 ? 100 : progress.bytesCopied * 100 / progress.bytesTotal;
            if (percent == shownPercent) return;
            shownPercent = percent;
            onMainThread([this, progress] { setMoveProgress(progress); });
        });
        onMainThread([this, outcome, inside, executableInside] {
            // The outcome holds either a failure text or the destination folder.
            if (const auto* failure = std::get_if<std::string>(&outcome)) {
                finishMove(*failure, {});
            } else {
                const auto& destination = std::get<fs::path>(outcome);
                finishMove(std::nullopt, executableInside ? destination / inside : destination);
            }
        });
    });
}

void SystemExtensionManager::setMoveProgress(std::optional<CopyProgress> progress) {
    // Emits only on an actual change, so an unchanged percent never reaches the windows.
    if (moveProgress_ != progress) {
        moveProgress_ = progress;
        emit moveProgressChanged();
    }
}

void SystemExtensionManager::finishMove(const std::optional<std::string>& failure, const fs::path& relaunchTarget) {
    if (failure) {
        failMove("Couldn't copy Glimsora into ~/Applications: " + *failure);
        return;
    }
    // The program itself, without a shell, once this instance has quit. A copy that cannot start
    // keeps this instance running, so that the user is never left without Glimsora.
    if (!dependencies_.relaunch(relaunchTarget)) {
        // The flag lasts for the whole run, and later location checks carry the obstacle. The
        // current state changes only if it already shows notInApplications.
        if (runsNoPrograms(dependencies_.applicationsFolder)) {
            applicationsRunsNoPrograms_ = true;
            if (state_.health == ExtensionHealth::notInApplications) {
                CameraState blocked = state_;
                blocked.obstacle = InstallObstacle::applicationsRunsNoPrograms;
                publish(std::move(blocked));
            }
            failMove("Glimsora was copied into ~/Applications, but " + relaunchTarget.string() +
                     " cannot be started: its file system is mounted noexec, so no program may start from it.");
            return;
        }
        failMove("Glimsora was copied into ~/Applications, but " + relaunchTarget.string() + " cannot be started.");
        return;
    }
    // Progress is left as it is, because the process terminates next.
    record("app_move_to_applications", {{"result", "moved"}});
    emit moveFinished(true);
    dependencies_.terminate();
}

void SystemExtensionManager::failMove(std::string status) {
    record("app_move_to_applications", {{"result", "failed"}});
    // Clearing progress also lets moveToApplications run again.
    setMoveProgress(std::nullopt);
    setStatus(std::move(status));
    emit moveFinished(false);
}

void SystemExtensionManager::set(ExtensionHealth health, std::string status, InstallObstacle obstacle,
                                 std::string failure, std::string failureCommand) {
    // The camera is back, removed, or cannot be installed from here: whatever need for approval the
    // user knew of has ended.
    if (health != ExtensionHealth::needsApproval && health != ExtensionHealth::installing &&
        health != ExtensionHealth::failed) {
        approvalNeedKnown_ = false;
    }
    publish(CameraState{.health = health,
                        .obstacle = obstacle,
                        .failure = std::move(failure),
                        .failureCommand = std::move(failureCommand),
                        .approvalDialogOpen = false,
                        .status = std::move(status)});
}

void SystemExtensionManager::setStatus(std::string status) {
    // Keeps health, obstacle, failure and the dialog flag; only the status changes.
    CameraState next = state_;
    next.status = std::move(status);
    publish(std::move(next));
}

void SystemExtensionManager::publish(CameraState state) {
    // publish is the only writer of state_. A state equal in every field emits nothing and logs
    // nothing.
    if (state == state_) return;
    // Each step of the camera's installation is in the log too, for when it goes wrong.
    if (state.status != state_.status) log().notice(state.status);
    state_ = std::move(state);
    emit cameraStateChanged();
}

void SystemExtensionManager::record(const std::string& event, const AnalyticsProperties& properties) const {
    // recordEvent may be empty, and then events are dropped.
    if (dependencies_.recordEvent) dependencies_.recordEvent(event, properties);
}

} // namespace glimsora
