// The app model's side of the settings' sync: it asks SettingsSync what is due (a pull, an
// upload) and when to ask again, runs it in the background, tells the sync how it ended, and
// publishes what the sync says (loading, the account's copy unknown, changes waiting).
#include "Glimsora/AppModel/GlimsoraAppModel.hpp"

namespace glimsora {

namespace {

constexpr const char* cloudSyncNeedsAttention = "Settings are saved on this computer, but cloud sync needs attention.";

} // namespace

void GlimsoraAppModel::followSync() {
    syncLookedAt_ = std::chrono::steady_clock::now();
    // Once quitting has begun, what is owed stays in the settings file for the next start.
    if (quitting_) {
        return;
    }
    switch (sync_.due()) {
    case SettingsSync::Due::nothing: break;
    case SettingsSync::Due::pull:
        // A read again while loading is the load's: it goes on from the cameras and the settings
        // file as they are.
        if (sync_.takesChanges()) {
            pullAccountCopy(probe_.value_or(CameraProbePayload{}), std::nullopt);
        } else {
            load();
        }
        break;
    case SettingsSync::Due::upload: uploadOwed(); break;
    }
    armSyncTimer();
}

void GlimsoraAppModel::armSyncTimer() {
    // A timer can fire a little early, and a wait can end between the question and this arming:
    // what changed after the question is due now, and the timer fires at once for it.
    const std::optional<SyncSchedule::TimePoint> next = sync_.nextChange(syncLookedAt_);
    if (!next) {
        syncTimer_.stop();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - std::chrono::steady_clock::now());
    syncTimer_.start(std::max(wait, std::chrono::milliseconds(0)));
}

void GlimsoraAppModel::publishSyncState() {
    // A settings file that cannot be read keeps its error until the next load or sign-out.
    if (loadState_ != LoadState::error) {
        setLoadState(sync_.takesChanges() ? LoadState::ready : LoadState::loading);
    }
    publish(accountSync_, sync_.accountSync(), &GlimsoraAppModel::accountSyncChanged);
    armSyncTimer();
}

bool GlimsoraAppModel::uploadOwed(std::optional<AuthSession> session) {
    std::optional<SettingsSync::Upload> upload = sync_.beginUpload();
    if (!upload) {
        return false;
    }
    // The upload's number is in the settings file before the upload can land: should its answer
    // never come, the next read still recognises it.
    saveSyncRecord();
    if (!session) {
        setSaveState(SaveState::saving);
    }
    // Read before the two closures are made: a call's arguments are made in an order of the
    // compiler's choosing (GCC makes the last first), and the second closure takes the upload over.
    VcamControlSettings settings = withFields(VcamControlSettings::defaults(), upload->fields);
    std::vector<std::string> fields = fieldPaths(upload->fields);
    CloudDocumentVersion basedOn = upload->basedOn;
    CloudUploadMark mark = upload->mark;
    SessionGeneration generation = upload->generation;
    // The upload of a sign-out goes with its own session; any other with the signed-in one.
    uploadTasks_[generation.uid] = tasks_.run<CloudPushResult>(
        [cloud = cloudService_.get(), settings = std::move(settings), fields = std::move(fields),
         basedOn = std::move(basedOn), mark = std::move(mark), session = std::move(session),
         generation = std::move(generation)](std::stop_token stop) {
            return session ? cloud->pushCloudSettings(settings, fields, basedOn, mark, *session, stop)
                           : cloud->pushCloudSettings(settings, fields, basedOn, mark, generation, stop);
        },
        [this, upload = std::move(*upload)](const TaskResult<CloudPushResult>& push) { uploadEnded(upload, push); });
    publishSyncState();
    return true;
}

void GlimsoraAppModel::uploadEnded(const SettingsSync::Upload& upload, const TaskResult<CloudPushResult>& push) {
    const SettingsSync::Outcome outcome = !push.value                   ? SettingsSync::Outcome::failed
                                          : push.value->documentChanged ? SettingsSync::Outcome::documentChanged
                                                                        : SettingsSync::Outcome::landed;
    sync_.uploadEnded(upload, outcome, push.value ? push.value->version : CloudDocumentVersion{});
    if (outcome == SettingsSync::Outcome::landed) {
        saveSyncRecord();
    }
    if (!sync_.uploading() && settingsUploadsSettled_) {
        settingsUploadsSettled_();
    }
    // Only the session it was made in hears how it ended; another one goes on with what it owes.
    if (!cloudService_->isCurrent(upload.generation)) {
        followSync();
        publishSyncState();
        return;
    }
    if (outcome == SettingsSync::Outcome::failed && endRefusedSession(push.error)) {
        return;
    }
    switch (outcome) {
    case SettingsSync::Outcome::landed:
        // What was changed meanwhile goes next; a change still waiting for its save decides the
        // outcome.
        followSync();
        if (!sync_.uploadingTo(upload.generation.uid) && !saveTimer_.isActive()) {
            setSaveState(SaveState::saved);
            setMessage("");
        }
        break;
    case SettingsSync::Outcome::documentChanged:
        // The copy is read again (at once the first time), and what is owed goes on top of it.
        followSync();
        break;
    case SettingsSync::Outcome::failed:
        setMessage(cloudSyncNeedsAttention);
        setSaveState(SaveState::error);
        break;
    }
    publishSyncState();
}

void GlimsoraAppModel::saveSyncRecord() {
    try {
        const SettingsReadResult file = settingsStore_.read();
        if (!file.exists) {
            return;
        }
        const SettingsWriteResult written = saveSettingsFile(file.settings);
        // Settings shown as the file holds them take the new write's time too.
        if (settings_ == file.settings) {
            setSettings(written.settings);
        }
    } catch (const std::exception&) {
        // The record keeps what it owed: the next start uploads it once more, the same values.
    }
}

} // namespace glimsora
