#pragma once

#include "Glimsora/Account/CloudSyncService.hpp"
#include "Glimsora/Account/TelemetryCredentials.hpp"
#include "Glimsora/AppCore/Devices/ExtensionHealth.hpp"
#include "Glimsora/AppCore/Devices/SystemExtensionManager.hpp"
#include "Glimsora/AppCore/Devices/VcamActivity.hpp"
#include "Glimsora/AppCore/Devices/VcamActivityReader.hpp"
#include "Glimsora/AppCore/Model/AccountTypes.hpp"
#include "Glimsora/AppCore/Model/CameraRecords.hpp"
#include "Glimsora/AppCore/Model/VcamControlSettings.hpp"
#include "Glimsora/AppCore/Settings/SettingsStore.hpp"
#include "Glimsora/AppModel/AppAnalytics.hpp"
#include "Glimsora/AppModel/BackgroundTasks.hpp"
#include "Glimsora/AppModel/CallCoachPanelController.hpp"
#include "Glimsora/AppModel/PendingUploadMark.hpp"
#include "Glimsora/AppModel/PreviewPauseReason.hpp"
#include "Glimsora/AppModel/SettingsSync.hpp"
#include "Glimsora/CallTest/CallTestApp.hpp"
#include "Glimsora/Preview/PreviewEngine.hpp"
#include "Platform/Foundation/UserDefaults.hpp"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace glimsora {

// What the app model is built on; `standard()` gives the application's, tests replace parts.
class GlimsoraAppModel;

struct GlimsoraAppModelEnvironment {
    CloudSyncEnvironment cloud;
    PreviewEngineDependencies preview = PreviewEngineDependencies::standard();
    // Holds "preview.enabled".
    foundation::UserDefaults defaults = foundation::UserDefaults::standard();
    // None: the system's clock and application names.
    std::optional<VcamActivityReader::Environment> activity;
    TelemetryCredentials telemetryCredentials;
    std::shared_ptr<AppAnalytics> analytics = std::make_shared<AppAnalytics>();
    std::shared_ptr<CallCoachPanelController> coachController = std::make_shared<CallCoachPanelController>();
    // Starts a call test's application; the result is not used.
    std::function<bool(CallTestApp)> launchCallTestApp = [](CallTestApp app) { return launch(app); };
    // Shows the running application in the file manager.
    std::function<void()> revealApplication;
    // Called once by start(): connects the preview telemetry's rejected-credential report to
    // the model's telemetryCredentialRejected().
    std::function<void(GlimsoraAppModel&)> observeTelemetryCredentialRejected;
    // Sent with telemetry-token requests.
    std::optional<std::string> appVersion;
    // After a failed pull or upload of the account's settings, the wait before the next try; each
    // further failure doubles it, up to five minutes.
    std::chrono::milliseconds firstSyncRetry = std::chrono::seconds(5);
    // An upload on its way this long shows that changes wait to reach the account.
    std::chrono::milliseconds uploadShownAsWaitingAfter = std::chrono::seconds(5);

    static GlimsoraAppModelEnvironment standard();
};

// The application's central model: the state every window shows and the operations every user
// action calls. It lives on the Qt main thread; network work runs in background jobs whose
// completions return there (BackgroundTasks), and each published property announces its changes
// through its own signal.
class GlimsoraAppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(glimsora::AuthPhase authPhase READ authPhase NOTIFY authPhaseChanged)
    Q_PROPERTY(glimsora::LoadState loadState READ loadState NOTIFY loadStateChanged)
    Q_PROPERTY(glimsora::SaveState saveState READ saveState NOTIFY saveStateChanged)
    Q_PROPERTY(bool localSaveFailed READ localSaveFailed NOTIFY localSaveFailedChanged)
    Q_PROPERTY(glimsora::AccountSync accountSync READ accountSync NOTIFY accountSyncChanged)
    Q_PROPERTY(std::optional<glimsora::CameraProbePayload> probe READ probe NOTIFY probeChanged)
    Q_PROPERTY(glimsora::VcamControlSettings settings READ settings NOTIFY settingsChanged)
    Q_PROPERTY(std::string message READ message NOTIFY messageChanged)
    Q_PROPERTY(glimsora::VcamActivity activity READ activity NOTIFY activityChanged)
    Q_PROPERTY(std::string authMessage READ authMessage NOTIFY authMessageChanged)
    Q_PROPERTY(bool signInLastsThisRunOnly READ signInLastsThisRunOnly NOTIFY signInLastsThisRunOnlyChanged)
    Q_PROPERTY(bool previewEnabled READ previewEnabled NOTIFY previewEnabledChanged)
    Q_PROPERTY(std::optional<glimsora::PreviewPauseReason> previewPauseReason READ previewPauseReason NOTIFY
                   previewPauseReasonChanged)
    Q_PROPERTY(bool showingAccount READ showingAccount WRITE setShowingAccount NOTIFY showingAccountChanged)
    Q_PROPERTY(std::optional<glimsora::CallTestApp> callTest READ callTest NOTIFY callTestChanged)
    Q_PROPERTY(glimsora::ExtensionHealth extensionHealth READ extensionHealth NOTIFY extensionHealthChanged)
    Q_PROPERTY(glimsora::CameraState cameraState READ cameraState NOTIFY cameraStateChanged)
    Q_PROPERTY(bool moveToApplicationsFailed READ moveToApplicationsFailed WRITE setMoveToApplicationsFailed NOTIFY
                   moveToApplicationsFailedChanged)
    Q_PROPERTY(std::string menuBarSystemImage READ menuBarSystemImage NOTIFY menuBarSystemImageChanged)

public:
    // The user default that keeps the preview switch.
    static constexpr const char* previewEnabledKey = "preview.enabled";

    explicit GlimsoraAppModel(GlimsoraAppModelEnvironment environment = GlimsoraAppModelEnvironment::standard(),
                              QObject* parent = nullptr);
    ~GlimsoraAppModel() override;

    // --- Published state ---
    const AuthPhase& authPhase() const { return authPhase_; }
    LoadState loadState() const { return loadState_; }
    SaveState saveState() const { return saveState_; }
    // The newest settings could not be written to the settings file: they live only in memory
    // until a later save succeeds. Tells a failed write from a failed cloud push, both of which
    // end in saveState error.
    bool localSaveFailed() const { return localSaveFailed_; }
    // Whether what was changed here reached the account, as the settings' sync says: the account's
    // copy unknown (the settings shown are this computer's, nothing goes to the account, the pull
    // is tried again), or changes waiting for an upload that is tried again or slow.
    AccountSync accountSync() const { return accountSync_; }
    const std::optional<CameraProbePayload>& probe() const { return probe_; }
    const VcamControlSettings& settings() const { return settings_; }
    const std::string& message() const { return message_; }
    const VcamActivity& activity() const { return activity_; }
    const std::string& authMessage() const { return authMessage_; }
    // Signed in, but no secret store kept the session: the next start begins signed out.
    bool signInLastsThisRunOnly() const { return signInLastsThisRunOnly_; }
    bool previewEnabled() const { return previewEnabled_; }
    const std::optional<PreviewPauseReason>& previewPauseReason() const { return previewPauseReason_; }
    bool showingAccount() const { return showingAccount_; }
    const std::optional<CallTestApp>& callTest() const { return callTest_; }
    ExtensionHealth extensionHealth() const { return cameraState_.health; }
    // The attached extension manager's camera state, which every window shows.
    const CameraState& cameraState() const { return cameraState_; }
    bool moveToApplicationsFailed() const { return moveToApplicationsFailed_; }

    // Written by the views: the account entry and the account screen's back button.
    void setShowingAccount(bool showing);
    // Written by the views after a failed move into ~/Applications.
    void setMoveToApplicationsFailed(bool failed);

    // --- Owned objects ---
    PreviewEngine& preview() { return *preview_; }
    const SettingsStore& settingsStore() const { return settingsStore_; }
    CloudSyncService& cloudService() { return *cloudService_; }
    // The manager given to attach(); null before that or once it is gone.
    SystemExtensionManager* extensionManager() const { return extensionManager_.data(); }

    // --- Start-up ---
    // Follows the manager's health from now on; a later call replaces the subscription.
    void attach(SystemExtensionManager& manager);
    // The first call starts analytics, restores the session, starts the activity loop and the
    // telemetry-credential observation; later calls do nothing.
    void start();

    // --- Sign-in and sign-out ---
    void beginSignIn(AuthProvider provider);
    // Only "glimsora:" URLs with "token" and "state" query items have an effect.
    void handleOpenURL(const std::string& url);
    void signOut();

    // --- Settings changes ---
    void changeLookPreset(LookPresetId id);
    void changeSharpen(QualityPresetId id);
    void changeTone(ToneId id);
    void changePerspective(float strength);
    void changePortraitLens(PortraitLensLevel level);
    void changeCamera(const std::string& cameraID);
    // The probe's eligible cameras, in discovery order.
    std::vector<CameraDevice> eligibleCameras() const;
    // The camera the preview uses.
    std::optional<CameraDevice> selectedCamera() const;

    // --- Preview, activity and window actions ---
    void setPreviewEnabled(bool enabled);
    // Starts or retries the preview, switching it on when it is off.
    void startPreview();
    void setWindowVisible(bool visible);
    // The name of the symbol the tray icon shows.
    std::string menuBarSystemImage() const;
    void revealAppInFileManager();
    // Asks the desktop to bring its main window forward (mainWindowRequested).
    void openMainWindow();

    // Launches the application and shows the call coach (brought forward when already shown).
    void startCallTest(CallTestApp app);
    // Ends a running call test and closes its coach; without one, nothing.
    void endCallTest();

    // The telemetry service refused the bearer token: obtains a new one.
    void telemetryCredentialRejected();

    // At the end of the process: stops the preview, saves a change still waiting for its save at
    // once, then runs the event loop until every settings upload has ended, at most until
    // `pushLimit` after the call.
    // From then on the model takes no settings change (the wait would end without saving it) and
    // the preview stays stopped.
    void finishSavingBeforeQuit(std::chrono::milliseconds pushLimit);

signals:
    void authPhaseChanged();
    void loadStateChanged();
    void saveStateChanged();
    void localSaveFailedChanged();
    void accountSyncChanged();
    void probeChanged();
    void settingsChanged();
    void messageChanged();
    void activityChanged();
    void authMessageChanged();
    void signInLastsThisRunOnlyChanged();
    void previewEnabledChanged();
    void previewPauseReasonChanged();
    void showingAccountChanged();
    void callTestChanged();
    void extensionHealthChanged();
    void cameraStateChanged();
    void moveToApplicationsFailedChanged();
    void menuBarSystemImageChanged();
    void mainWindowRequested();

private:
    // Publishing: stores a changed value and emits its signal.
    template <class T>
    void publish(T& field, T value, void (GlimsoraAppModel::*changed)()) {
        if (field == value) {
            return;
        }
        field = std::move(value);
        emit(this->*changed)();
    }
    void setAuthPhase(AuthPhase phase);
    void setLoadState(LoadState state);
    void setSaveState(SaveState state);
    void setLocalSaveFailed(bool failed);
    void setProbe(std::optional<CameraProbePayload> probe);
    void setSettings(VcamControlSettings settings);
    void setMessage(std::string message);
    void setActivity(VcamActivity activity);
    void setAuthMessage(std::string message);
    void setSignInLastsThisRunOnly(bool thisRunOnly);
    void setPreviewPauseReason(std::optional<PreviewPauseReason> reason);
    void setCameraState(CameraState state);
    void publishMenuBarSystemImage();

    // Takes what the settings file says is owed to the accounts.
    void restoreSettingsSync();

    // Sign-in (GlimsoraAppModelSignIn.cpp).
    void restoreSession();
    void startSignInAttempt();
    void completeSignIn(std::string token, std::string state);
    void signedIn(const SignedInUser& signedIn, bool completedSignIn);
    // Ends the signed-in session: the sign-out, with `session` for the upload of what is owed, or
    // the end of one whose sign-in was refused (no upload).
    void endSession(std::optional<AuthSession> session);
    // A failure of the signed-in session's own work that refused the account's sign-in for good
    // (credentialsRejected): signs the user out with the refusal, which says to sign in again.
    // Returns whether it did.
    bool endRefusedSession(const std::exception_ptr& failure);
    // Writes the signed-in user's id for the telemetry clients and obtains a telemetry token when
    // one is due (or `force`), off the main thread; then `then`, unless the session ended.
    void storeTelemetryCredentials(bool force, std::function<void()> then = {});
    std::optional<std::string> signedInUID() const;

    // Loading (GlimsoraAppModelLoading.cpp).
    void load();
    // Pulls the account's copy. `fileSettings`: the settings file's, for the load after sign-in;
    // none for a pull after it, which goes on from the settings shown when it answers.
    void pullAccountCopy(CameraProbePayload discovered, std::optional<VcamControlSettings> fileSettings);
    // The pull's answer for the session `generation`, or its failure.
    void adoptPull(const SessionGeneration& generation, const TaskResult<CloudSettingsResult>& cloud,
                   CameraProbePayload discovered, const std::optional<VcamControlSettings>& fileSettings);
    void showLoadedSettings(VcamControlSettings settings, CameraProbePayload discovered);
    void finishLoading();
    // Signed out: the settings file's settings, which the camera follows, are the ones shown.
    void showFileSettings();

    // The settings' sync (GlimsoraAppModelSync.cpp).
    // Does what the sync says is due for the signed-in account, and asks it again when it says.
    void followSync();
    // The sync timer fires when the sync says what is due or shown changes next.
    void armSyncTimer();
    // Publishes loadState and accountSync as the sync stands.
    void publishSyncState();

    // Saving (GlimsoraAppModelSettings.cpp).
    // The user set the settings `picked` (paths) as `mutate` does.
    void updateSettings(bool forcePreviewRestart, const std::set<std::string>& picked,
                        const std::function<void(VcamControlSettings&)>& mutate);
    void scheduleSave(std::int64_t revision);
    void saveIfNeeded(std::int64_t revision);
    // Writes the settings file with the sync record, in one write.
    SettingsWriteResult saveSettingsFile(const VcamControlSettings& settings);
    // The sync record written into the settings file as it is, after an upload settled some of it.
    void saveSyncRecord();
    // Uploads what is owed to the signed-in account when the sync allows, with `session` when
    // given (the upload of a sign-out, which outlives its session), else with the signed-in
    // session; returns whether one began.
    bool uploadOwed(std::optional<AuthSession> session = std::nullopt);
    // An upload's end, back on the main thread.
    void uploadEnded(const SettingsSync::Upload& upload, const TaskResult<CloudPushResult>& push);
    // Before sign-out replaces the settings: writes a change still waiting for its save to the
    // file and uploads what is owed to the account with `session`, its session before sign-out.
    void settlePendingSave(std::optional<AuthSession> session);

    // Preview and activity (GlimsoraAppModelPreview.cpp).
    void reconcilePreview(bool forceRestart);
    void pausePreview(PreviewPauseReason reason);
    void stopPreview();
    void startActivityLoop();
    void refreshActivity();
    VcamActivityReader& activityReader();

    GlimsoraAppModelEnvironment environment_;

    // Published state.
    AuthPhase authPhase_ = AuthPhase::restoring();
    LoadState loadState_ = LoadState::loading;
    SaveState saveState_ = SaveState::idle;
    bool localSaveFailed_ = false;
    AccountSync accountSync_ = AccountSync::inStep;
    std::optional<CameraProbePayload> probe_;
    VcamControlSettings settings_;
    std::string message_;
    VcamActivity activity_;
    std::string authMessage_;
    bool signInLastsThisRunOnly_ = false;
    bool previewEnabled_ = true;
    std::optional<PreviewPauseReason> previewPauseReason_;
    bool showingAccount_ = false;
    std::optional<CallTestApp> callTest_;
    CameraState cameraState_;
    bool moveToApplicationsFailed_ = false;
    std::string publishedMenuBarSystemImage_;

    // Owned objects.
    std::unique_ptr<PreviewEngine> preview_;
    SettingsStore settingsStore_;
    std::unique_ptr<CloudSyncService> cloudService_;
    std::optional<VcamActivityReader> activityReader_;
    std::shared_ptr<CallCoachPanelController> coachController_;
    std::shared_ptr<AppAnalytics> analytics_;
    QPointer<SystemExtensionManager> extensionManager_;
    QMetaObject::Connection cameraStateConnection_;

    bool started_ = false;
    // The sign-in under way. Counted up by each press of the sign-in button and each sign-out:
    // the completion of an older attempt finds a newer number and changes nothing.
    struct SignInAttempt {
        std::uint64_t number = 0;
        // A delivery of its link took the pending sign-in: its exchange decides the attempt.
        bool claimed = false;
    };
    SignInAttempt signInAttempt_;
    QTimer activityTimer_;
    // The pending debounced save.
    QTimer saveTimer_;
    std::int64_t saveTimerRevision_ = 0;
    std::int64_t dirtyRevision_ = 0;
    std::int64_t savedRevision_ = 0;
    SettingsSync sync_;
    // Each account's upload in flight, to cancel it when sign-out sends what is owed afresh.
    std::map<std::string, TaskHandle> uploadTasks_;
    // What an older version left to say that the settings file was owed to an account; read once.
    PendingUploadMark legacyUploadMark_{SettingsStore::configFolderName(SettingsStore::currentFolderName)};
    // Fires when the sync says that what is due or shown changes.
    QTimer syncTimer_;
    // When followSync() last asked what is due: the timer is armed for what changes after it.
    std::chrono::steady_clock::time_point syncLookedAt_;
    // Set while finishSavingBeforeQuit() waits.
    std::function<void()> settingsUploadsSettled_;
    // Set by finishSavingBeforeQuit(); never cleared.
    bool quitting_ = false;
    std::optional<std::string> previewCameraID_;
    bool windowVisible_ = true;

    // Declared last: destroyed first, so that no job outlives what it uses.
    BackgroundTasks tasks_{this};
};

} // namespace glimsora
