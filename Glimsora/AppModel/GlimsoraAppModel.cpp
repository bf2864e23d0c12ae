/*
 * Builds the app model and its standard environment, publishes its state and starts it. Every
 * setter goes through publish(), which stores and signals only a changed value. The setters for
 * load, save, settings and activity then recompute the tray symbol, which signals only when the
 * name differs. The constructor moves the environment in, builds the sync schedule from it, makes
 * the owned services, wires three single-shot timers, and finally restores the sync record from
 * the settings file.
 */
#include "Glimsora/AppModel/GlimsoraAppModel.hpp"

#include "Glimsora/Preview/PreviewTelemetryClient.hpp"
#include "Platform/SystemExtensions/ExtensionBundle.hpp"
#include "Platform/Workspace/Workspace.hpp"

#include <algorithm>

namespace glimsora {

// The desktop's environment: reveal selects the running bundle in the file viewer, analytics use
// the shared objects, and appVersion comes from the build's GLIMSORA_VERSION.
GlimsoraAppModelEnvironment GlimsoraAppModelEnvironment::standard() {
    GlimsoraAppModelEnvironment environment;
    environment.revealApplication = [] {
        workspace::activateFileViewerSelecting({sysext::ApplicationLocation::current().bundle});
    };
    environment.analytics = makeSharedAnalytics();
    environment.observeTelemetryCredentialRejected = [](GlimsoraAppModel& model) {
        // The signal comes from the client's worker thread; the model takes it on its own.
        QObject::connect(PreviewTelemetryClient::shared().get(),
                         &PreviewTelemetryClient::glimsoraTelemetryCredentialRejected, &model,
                         &GlimsoraAppModel::telemetryCredentialRejected, Qt::QueuedConnection);
    };
    environment.appVersion = GLIMSORA_VERSION;
    return environment;
}

// environment_ is declared before sync_, so it has already been moved in when the sync schedule
// reads its first retry and its waiting delay.
GlimsoraAppModel::GlimsoraAppModel(GlimsoraAppModelEnvironment environment, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      sync_(SyncSchedule(std::chrono::steady_clock::now,
                         {.firstRetry = environment_.firstSyncRetry,
                          .uploadShownAsWaitingAfter = environment_.uploadShownAsWaitingAfter})) {
    // Until the first refresh, the activity reads as inactive and points at the activity file in
    // the current settings folder.
    activity_ = VcamActivity::inactive(settingsStore_.configDirectory(SettingsStore::currentFolderName) /
                                       VcamActivityReader::fileName);
    // The preview is on unless the default says otherwise.
    previewEnabled_ = environment_.defaults.boolValue(previewEnabledKey).value_or(true);
    // Seeded with the current symbol so that a later publish signals only a real change.
    publishedMenuBarSystemImage_ = menuBarSystemImage();

    preview_ = std::make_unique<PreviewEngine>(environment_.preview);
    // Every end of a session, whichever way it comes, removes the account's telemetry files with
    // its stored session.
    environment_.cloud.forgetAccountFiles = [credentials = environment_.telemetryCredentials] {
        credentials.clearTelemetryUserID();
        credentials.clearTelemetryToken();
    };
    cloudService_ = std::make_unique<CloudSyncService>(environment_.cloud);
    // A null controller or analytics object falls back to the do-nothing base, so later calls need
    // no null checks.
    coachController_ = environment_.coachController ? environment_.coachController
                                                    : std::make_shared<CallCoachPanelController>();
    analytics_ = environment_.analytics ? environment_.analytics : std::make_shared<AppAnalytics>();
    // The strength is held to 0–1: a stored 1.3 reaches the preview as 1.
    preview_->updatePerspectiveStrength(std::clamp(settings_.filter.perspectiveStrength, 0.0f, 1.0f));

    // Single-shot and restarted after each refresh, so the next refresh comes one second after the
    // last one ends and slow refreshes never pile up.
    activityTimer_.setSingleShot(true);
    connect(&activityTimer_, &QTimer::timeout, this, [this] {
        refreshActivity();
        activityTimer_.start(std::chrono::seconds(1));
    });
    saveTimer_.setSingleShot(true);
    // Passes saveTimerRevision_, the revision the pending save was scheduled for.
    connect(&saveTimer_, &QTimer::timeout, this, [this] { saveIfNeeded(saveTimerRevision_); });
    syncTimer_.setSingleShot(true);
    connect(&syncTimer_, &QTimer::timeout, this, [this] {
        followSync();
        publishSyncState();
    });
    // Runs last, once every owned object exists, so the file's sync record is taken only then.
    restoreSettingsSync();
}

void GlimsoraAppModel::restoreSettingsSync() {
    try {
        const SettingsReadResult file = settingsStore_.read();
        // The older upload mark's account is offered only when a settings file exists. A failed
        // read leaves the sync as it was constructed.
        sync_.restore(file.syncRecord, file.exists ? legacyUploadMark_.account() : std::nullopt, file.settings);
    } catch (const std::exception&) {
        // A file that cannot be read owes nothing that could be told; the load says why.
    }
}

GlimsoraAppModel::~GlimsoraAppModel() = default;

// --- Publishing ---

void GlimsoraAppModel::setAuthPhase(AuthPhase phase) {
    publish(authPhase_, std::move(phase), &GlimsoraAppModel::authPhaseChanged);
}

void GlimsoraAppModel::setLoadState(LoadState state) {
    publish(loadState_, state, &GlimsoraAppModel::loadStateChanged);
    publishMenuBarSystemImage();
}

void GlimsoraAppModel::setSaveState(SaveState state) {
    publish(saveState_, state, &GlimsoraAppModel::saveStateChanged);
    publishMenuBarSystemImage();
}

void GlimsoraAppModel::setLocalSaveFailed(bool failed) {
    publish(localSaveFailed_, failed, &GlimsoraAppModel::localSaveFailedChanged);
}

void GlimsoraAppModel::setProbe(std::optional<CameraProbePayload> probe) {
    publish(probe_, std::move(probe), &GlimsoraAppModel::probeChanged);
}

void GlimsoraAppModel::setSettings(VcamControlSettings settings) {
    publish(settings_, std::move(settings), &GlimsoraAppModel::settingsChanged);
    publishMenuBarSystemImage();
}

void GlimsoraAppModel::setMessage(std::string message) {
    publish(message_, std::move(message), &GlimsoraAppModel::messageChanged);
}

void GlimsoraAppModel::setActivity(VcamActivity activity) {
    publish(activity_, std::move(activity), &GlimsoraAppModel::activityChanged);
    publishMenuBarSystemImage();
}

void GlimsoraAppModel::setAuthMessage(std::string message) {
    publish(authMessage_, std::move(message), &GlimsoraAppModel::authMessageChanged);
}

void GlimsoraAppModel::setSignInLastsThisRunOnly(bool thisRunOnly) {
    publish(signInLastsThisRunOnly_, thisRunOnly, &GlimsoraAppModel::signInLastsThisRunOnlyChanged);
}

void GlimsoraAppModel::setPreviewPauseReason(std::optional<PreviewPauseReason> reason) {
    publish(previewPauseReason_, reason, &GlimsoraAppModel::previewPauseReasonChanged);
}

void GlimsoraAppModel::setCameraState(CameraState state) {
    // Compared before publish moves the new state in, so extensionHealthChanged follows only when
    // health itself differs.
    const bool healthChanged = state.health != cameraState_.health;
    publish(cameraState_, std::move(state), &GlimsoraAppModel::cameraStateChanged);
    if (healthChanged) emit extensionHealthChanged();
}

void GlimsoraAppModel::setShowingAccount(bool showing) {
    publish(showingAccount_, showing, &GlimsoraAppModel::showingAccountChanged);
}

void GlimsoraAppModel::setMoveToApplicationsFailed(bool failed) {
    publish(moveToApplicationsFailed_, failed, &GlimsoraAppModel::moveToApplicationsFailedChanged);
}

void GlimsoraAppModel::publishMenuBarSystemImage() {
    publish(publishedMenuBarSystemImage_, menuBarSystemImage(), &GlimsoraAppModel::menuBarSystemImageChanged);
}

// --- Start-up ---

void GlimsoraAppModel::attach(SystemExtensionManager& manager) {
    extensionManager_ = &manager;
    setCameraState(manager.cameraState());
    // Drops the previous subscription so a second attach does not leave two live connections.
    disconnect(cameraStateConnection_);
    // Queued: the value is taken on the main thread when the change is delivered; the connection
    // ends with either object.
    cameraStateConnection_ = connect(
        &manager, &SystemExtensionManager::cameraStateChanged, this,
        [this, source = QPointer<SystemExtensionManager>(&manager)] {
            // The manager may be destroyed between the signal and its queued delivery; the guarded
            // pointer then reads null.
            if (source) {
                setCameraState(source->cameraState());
            }
        },
        Qt::QueuedConnection);
}

void GlimsoraAppModel::start() {
    // Repeated calls return here, so analytics and the session start only once.
    if (started_) {
        return;
    }
    started_ = true;
    // Analytics are set up before any event is captured; the session and the activity loop start
    // after that.
    analytics_->setup();
    analytics_->captureFirstLaunchIfNeeded();
    analytics_->capture("app_started", {});
    restoreSession();
    startActivityLoop();
    if (environment_.observeTelemetryCredentialRejected) {
        environment_.observeTelemetryCredentialRejected(*this);
    }
}

void GlimsoraAppModel::telemetryCredentialRejected() {
    // Forces a new telemetry token even if the stored one is not due.
    storeTelemetryCredentials(true);
}

} // namespace glimsora
