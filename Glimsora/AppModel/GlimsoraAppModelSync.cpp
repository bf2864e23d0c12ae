// The app model's side of the settings' sync: it asks SettingsSync what is due (a pull, an
// upload), runs it in the background, tells the sync how it ended, retries after failures, and
// publishes what the sync says (loading, the account's copy unknown, changes waiting).
#include "Glimsora/AppModel/GlimsoraAppModel.hpp"

namespace glimsora {

namespace {

constexpr const char* cloudSyncNeedsAttention = "Settings are saved on this computer, but cloud sync needs attention.";

} // namespace

void GlimsoraAppModel::followSync() {
    // Once quitting has begun, what is owed stays in the settings file for the next start.
    if (syncRetryTimer_.isActive() || quitting_) {
        return;
    }
    switch (sync_.due()) {
    case SettingsSync::Due::nothing: return;
    case SettingsSync::Due::pull:
        if (!pulling_) {
            pullAccountCopy(probe_.value_or(CameraProbePayload{}), std::nullopt);
        }
        return;
    case SettingsSync::Due::upload: uploadOwed(); return;
    }
}

void GlimsoraAppModel::scheduleSyncRetry() {
    const std::chrono::milliseconds wait = sync_.retryWait(environment_.firstSyncRetry);
    if (wait == std::chrono::milliseconds(0)) {
        followSync();
        return;
    }
    syncRetryTimer_.start(wait);
}

void GlimsoraAppModel::publishSyncState() {
    // A settings file that cannot be read keeps its error until the next load or sign-out.
    if (loadState_ != LoadState::error) {
        setLoadState(sync_.takesChanges() ? LoadState::ready : LoadState::loading);
    }
    const std::optional<std::string>& account = sync_.account();
    AccountSync state = AccountSync::inStep;
    if (sync_.phase() == SettingsSync::Phase::unknown) {
        state = AccountSync::copyUnknown;
    } else if (account && sync_.owes(*account) && (uploadFailed_ || uploadSlow_)) {
        state = AccountSync::changesWaiting;
    }
    publish(accountSync_, state, &GlimsoraAppModel::accountSyncChanged);
}

void GlimsoraAppModel::forgetUploadTrouble() {
    syncRetryTimer_.stop();
    uploadSlowTimer_.stop();
    uploadSlow_ = false;
    uploadFailed_ = false;
}

bool GlimsoraAppModel::uploadOwed(std::optional<AuthSession> session) {
    std::optional<SettingsSync::Upload> upload = sync_.beginUpload();
    if (!upload) {
        return false;
    }
    // The upload of a sign-out goes with its own session; any other with the signed-in one.
    const std::optional<SessionGeneration> generation =
        session ? std::nullopt : cloudService_->currentGeneration();
    if (generation) {
        setSaveState(SaveState::saving);
        if (!uploadSlow_ && !uploadSlowTimer_.isActive()) {
            uploadSlowTimer_.start(environment_.uploadShownAsWaitingAfter);
        }
    }
    // Read before the two closures are made: a call's arguments are made in an order of the
    // compiler's choosing (GCC makes the last first), and the second closure takes the upload over.
    VcamControlSettings settings = withFields(VcamControlSettings::defaults(), upload->fields);
    std::vector<std::string> fields = fieldPaths(upload->fields);
    CloudDocumentVersion basedOn = upload->basedOn;
    const std::string uid = upload->uid;
    uploadTasks_[uid] = tasks_.run<CloudPushResult>(
        [cloud = cloudService_.get(), settings = std::move(settings), fields = std::move(fields),
         basedOn = std::move(basedOn), session = std::move(session), generation](std::stop_token stop) {
            return session ? cloud->pushCloudSettings(settings, fields, basedOn, *session, stop)
                           : cloud->pushCloudSettings(settings, fields, basedOn, *generation, stop);
        },
        [this, upload = std::move(*upload), generation](const TaskResult<CloudPushResult>& push) {
            uploadEnded(upload, push, generation);
        });
    return true;
}

void GlimsoraAppModel::uploadEnded(const SettingsSync::Upload& upload, const TaskResult<CloudPushResult>& push,
                                   const std::optional<SessionGeneration>& generation) {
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
    if (!generation || !cloudService_->isCurrent(*generation)) {
        followSync();
        publishSyncState();
        return;
    }
    if (outcome == SettingsSync::Outcome::failed && endRefusedSession(push.error)) {
        return;
    }
    uploadSlowTimer_.stop();
    uploadSlow_ = false;
    switch (outcome) {
    case SettingsSync::Outcome::landed:
        syncRetryTimer_.stop();
        uploadFailed_ = false;
        // What was changed meanwhile goes next; a change still waiting for its save decides the
        // outcome.
        if (!uploadOwed() && !saveTimer_.isActive()) {
            setSaveState(SaveState::saved);
            setMessage("");
        }
        break;
    case SettingsSync::Outcome::documentChanged:
        // The copy is read again (at once the first time), and what is owed goes on top of it.
        scheduleSyncRetry();
        break;
    case SettingsSync::Outcome::failed:
        uploadFailed_ = true;
        scheduleSyncRetry();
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
