// The app model's settings changes: one mutation path, two revision counters that tell changes
// from saves, and the save 500 ms after the last change, to the file and then, what the change
// owes the account, to the cloud.
#include "Glimsora/AppModel/GlimsoraAppModel.hpp"

#include "Glimsora/AppCore/Model/Presets.hpp"
#include "Glimsora/AppCore/Settings/SettingsFields.hpp"

#include <QEventLoop>

#include <algorithm>

namespace glimsora {

namespace {

constexpr std::chrono::milliseconds saveDelay{500};

// The paths of the settings a pick sets, as the settings file names them.
constexpr const char* lookPresetPath = "lookPreset";
constexpr const char* filterEnabledPath = "filter.enabled";

std::string strengthPath(FilterControlKey key) { return "filter." + std::string(rawValue(key)); }

void setStrength(FilterSettings& filter, FilterControlKey key, float value) {
    switch (key) {
    case FilterControlKey::clearSkin: filter.clearSkin = value; break;
    case FilterControlKey::eyeBags: filter.eyeBags = value; break;
    case FilterControlKey::wrinkles: filter.wrinkles = value; break;
    case FilterControlKey::teeth: filter.teeth = value; break;
    case FilterControlKey::eyeWhite: filter.eyeWhite = value; break;
    case FilterControlKey::eyeSharp: filter.eyeSharp = value; break;
    }
}

} // namespace

void GlimsoraAppModel::changeLookPreset(LookPresetId id) {
    // None is the look with retouching off; a look is itself, its strengths and retouching on.
    if (id == LookPresetId::none) {
        updateSettings(false, {lookPresetPath, filterEnabledPath}, [](VcamControlSettings& settings) {
            settings.lookPreset = LookPresetId::none;
            settings.filter.enabled = false;
        });
        return;
    }
    const LookPreset* preset = findLookPreset(id);
    if (preset == nullptr) {
        return;
    }
    std::set<std::string> picked = {lookPresetPath, filterEnabledPath};
    for (const auto& [key, value] : preset->values) {
        picked.insert(strengthPath(key));
    }
    updateSettings(false, picked, [preset](VcamControlSettings& settings) {
        settings.lookPreset = preset->id;
        settings.filter.enabled = true;
        for (const auto& [key, value] : preset->values) {
            setStrength(settings.filter, key, value);
        }
    });
}

void GlimsoraAppModel::changeSharpen(QualityPresetId id) {
    updateSettings(false, {"filter.quality"}, [id](VcamControlSettings& settings) { settings.filter.quality = id; });
}

void GlimsoraAppModel::changeTone(ToneId id) {
    updateSettings(false, {"filter.tone"}, [id](VcamControlSettings& settings) { settings.filter.tone = id; });
}

void GlimsoraAppModel::changePerspective(float value) {
    updateSettings(false, {"filter.perspectiveStrength"},
                   [value](VcamControlSettings& settings) { settings.filter.perspectiveStrength = value; });
}

void GlimsoraAppModel::changePortraitLens(PortraitLensLevel level) { changePerspective(strength(level)); }

void GlimsoraAppModel::changeCamera(const std::string& cameraID) {
    updateSettings(true, {"source.cameraId"},
                   [&cameraID](VcamControlSettings& settings) { settings.source.cameraId = cameraID; });
}

std::vector<CameraDevice> GlimsoraAppModel::eligibleCameras() const {
    std::vector<CameraDevice> cameras;
    if (probe_) {
        std::copy_if(probe_->devices.begin(), probe_->devices.end(), std::back_inserter(cameras),
                     [](const CameraDevice& device) { return device.eligibleSource; });
    }
    return cameras;
}

std::optional<CameraDevice> GlimsoraAppModel::selectedCamera() const {
    const std::optional<std::string>& chosen = settings_.source.cameraId;
    const auto isChosen = [&](const CameraDevice& device) { return chosen && device.id == *chosen; };
    const std::vector<CameraDevice> eligible = eligibleCameras();
    if (const auto found = std::find_if(eligible.begin(), eligible.end(), isChosen); found != eligible.end()) {
        return *found;
    }
    if (!eligible.empty()) {
        return eligible.front();
    }
    if (probe_) {
        const auto& devices = probe_->devices;
        if (const auto found = std::find_if(devices.begin(), devices.end(), isChosen); found != devices.end()) {
            return *found;
        }
    }
    return std::nullopt;
}

void GlimsoraAppModel::updateSettings(bool forcePreviewRestart, const std::set<std::string>& picked,
                                      const std::function<void(VcamControlSettings&)>& mutate) {
    // Until the user's settings are loaded the model holds the defaults: a change saved now would
    // write them over the file and the cloud copy. Once quitting has begun nothing would save it.
    // The controls are told to show the settings as they are.
    if (loadState_ != LoadState::ready || quitting_) {
        emit settingsChanged();
        return;
    }
    VcamControlSettings changed = settings_;
    mutate(changed);
    changed.forceFixedValues();
    sync_.changed(settings_, changed, picked);
    setSettings(std::move(changed));
    setMessage("");
    setSaveState(SaveState::dirty);
    ++dirtyRevision_;
    scheduleSave(dirtyRevision_);
    preview_->updateSettings(settings_.filter);
    preview_->updatePerspectiveStrength(settings_.filter.perspectiveStrength);
    reconcilePreview(forcePreviewRestart);
}

// Replaces the pending save. An upload on its way is left to land: the change goes after it.
void GlimsoraAppModel::scheduleSave(std::int64_t revision) {
    saveTimer_.stop();
    saveTimerRevision_ = revision;
    saveTimer_.start(saveDelay);
}

void GlimsoraAppModel::saveIfNeeded(std::int64_t revision) {
    if (savedRevision_ == revision) {
        return;
    }
    setSaveState(SaveState::saving);
    SettingsWriteResult written;
    try {
        written = saveSettingsFile(settings_);
    } catch (const std::exception& error) {
        // The change stays in memory; the next change writes it along with its own.
        setLocalSaveFailed(true);
        setSaveState(SaveState::error);
        setMessage(error.what());
        return;
    }
    setLocalSaveFailed(false);
    setSettings(written.settings);
    savedRevision_ = revision;
    // Its upload goes at once, even while a retry waits (and as the quit's last); an upload on its
    // way to the account takes the change when it lands.
    if (const std::optional<std::string> uid = signedInUID(); uid && (uploadOwed() || sync_.uploadingTo(*uid))) {
        publishSyncState();
        return;
    }
    // Signed out, or the account's copy is to be read first: that read goes at once, and the
    // change stays on this computer until it answers.
    followSync();
    setSaveState(SaveState::saved);
}

SettingsWriteResult GlimsoraAppModel::saveSettingsFile(const VcamControlSettings& settings) {
    SettingsWriteResult written = settingsStore_.save(settings, sync_.record());
    // The record says what is owed now; an older version's mark would only repeat it.
    legacyUploadMark_.clear();
    return written;
}

void GlimsoraAppModel::settlePendingSave(std::optional<AuthSession> session) {
    if (saveTimer_.isActive()) {
        saveTimer_.stop();
        try {
            saveSettingsFile(settings_);
            savedRevision_ = saveTimerRevision_;
        } catch (const std::exception&) {
            // The file keeps the settings of the last save that succeeded; what the change owes
            // the account is in memory and goes below all the same.
        }
    }
    // What is owed goes to the account it was made in, with that account's session; nobody is
    // signed in to hear how it ends. Kept in the settings file until it lands.
    if (!session) {
        return;
    }
    const std::string uid = session->uid;
    // An upload on its way may never be answered; what is owed goes afresh in its place. Both are
    // made on the same copy: should the first be applied after all, the store refuses the second.
    if (sync_.uploadingTo(uid)) {
        uploadTasks_[uid].cancel();
        sync_.abandonUpload(uid);
    }
    sync_.tryNow();
    uploadOwed(std::move(session));
}

void GlimsoraAppModel::finishSavingBeforeQuit(std::chrono::milliseconds pushLimit) {
    // The limit counts from here: stopping the preview and saving take their share of it.
    const auto givenUpAt = std::chrono::steady_clock::now() + pushLimit;
    quitting_ = true;
    // Stopped now, a preview start still loading its models ends while the upload is waited for
    // rather than after it, when the end of the process waits for it.
    stopPreview();
    if (saveTimer_.isActive()) {
        saveTimer_.stop();
        saveIfNeeded(saveTimerRevision_);
    }
    if (!sync_.uploading()) {
        return;
    }
    // The event loop keeps running meanwhile, so that the upload's completion is delivered; one
    // still out at the limit is cancelled when the model goes, and stays owed in the file.
    QEventLoop wait;
    settingsUploadsSettled_ = [&wait] { wait.quit(); };
    // Rounded up to the timer's milliseconds: the upload gets all of its time, never a fraction of
    // a millisecond less.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(givenUpAt - std::chrono::steady_clock::now());
    QTimer::singleShot(std::max(left, std::chrono::milliseconds(0)), Qt::PreciseTimer, &wait, &QEventLoop::quit);
    wait.exec();
    settingsUploadsSettled_ = nullptr;
}

} // namespace glimsora
