// The app model's settings changes: one mutation path, two revision counters that tell changes
// from saves, and the save 500 ms after the last change, to the file and then to the cloud.
#include "Glimsora/AppModel/GlimsoraAppModel.hpp"

#include "Glimsora/AppCore/Model/Presets.hpp"

#include <QEventLoop>

#include <algorithm>

namespace glimsora {

namespace {

constexpr std::chrono::milliseconds saveDelay{500};
constexpr const char* cloudSyncNeedsAttention = "Settings are saved on this computer, but cloud sync needs attention.";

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
    if (id == LookPresetId::none) {
        updateSettings(false, [](VcamControlSettings& settings) {
            settings.lookPreset = LookPresetId::none;
            settings.filter.enabled = false;
        });
        return;
    }
    const LookPreset* preset = findLookPreset(id);
    if (preset == nullptr) {
        return;
    }
    updateSettings(false, [preset](VcamControlSettings& settings) {
        settings.lookPreset = preset->id;
        settings.filter.enabled = true;
        for (const auto& [key, value] : preset->values) {
            setStrength(settings.filter, key, value);
        }
    });
}

void GlimsoraAppModel::changeSharpen(QualityPresetId id) {
    updateSettings(false, [id](VcamControlSettings& settings) { settings.filter.quality = id; });
}

void GlimsoraAppModel::changeTone(ToneId id) {
    updateSettings(false, [id](VcamControlSettings& settings) { settings.filter.tone = id; });
}

void GlimsoraAppModel::changePerspective(float value) {
    updateSettings(false, [value](VcamControlSettings& settings) { settings.filter.perspectiveStrength = value; });
}

void GlimsoraAppModel::changePortraitLens(PortraitLensLevel level) {
    const float value = strength(level);
    if (value != settings_.filter.perspectiveStrength) {
        changePerspective(value);
    }
}

void GlimsoraAppModel::changeCamera(const std::string& cameraID) {
    updateSettings(true, [&cameraID](VcamControlSettings& settings) { settings.source.cameraId = cameraID; });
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

void GlimsoraAppModel::updateSettings(bool forcePreviewRestart,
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
    setSettings(std::move(changed));
    setMessage("");
    setSaveState(SaveState::dirty);
    ++dirtyRevision_;
    scheduleSave(dirtyRevision_);
    preview_->updateSettings(settings_.filter);
    preview_->updatePerspectiveStrength(settings_.filter.perspectiveStrength);
    reconcilePreview(forcePreviewRestart);
}

// Replaces the pending save: its wait is stopped and a push it awaits is cancelled.
void GlimsoraAppModel::scheduleSave(std::int64_t revision) {
    saveTimer_.stop();
    savePush_.cancel();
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
        written = settingsStore_.save(settings_);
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
    unpushedRecord_ = written.settings;
    savePush_ = pushSettings(written.settings, std::nullopt,
        [this, revision, epoch = sessionEpoch_](const TaskResult<TaskDone>& push) {
            // Signed out meanwhile: the account this push was for is gone, and so is its state.
            if (epoch != sessionEpoch_) {
                return;
            }
            if (push.succeeded() && savedRevision_ == revision) {
                unpushedRecord_.reset();
            }
            if (!push.succeeded()) {
                setMessage(cloudSyncNeedsAttention);
            }
            // A newer change's own save decides the outcome.
            if (dirtyRevision_ != revision) {
                return;
            }
            setSaveState(push.succeeded() ? SaveState::saved : SaveState::error);
            if (push.succeeded()) {
                setMessage("");
            }
        });
}

TaskHandle GlimsoraAppModel::pushSettings(VcamControlSettings settings, std::optional<AuthSession> session,
                                          std::function<void(const TaskResult<TaskDone>&)> completion) {
    // Marked before the push starts: a run that ends before it lands leaves the mark behind.
    if (const std::optional<std::string> uid = session ? std::optional(session->uid) : signedInUID()) {
        try {
            uploadMark_.set(*uid);
        } catch (const std::exception&) {
            // The file beside it was just written, so this is rare; the push is still made.
        }
    }
    const std::uint64_t mark = ++uploadMarks_;
    ++settingsPushesInFlight_;
    return tasks_.run<TaskDone>(
        [cloud = cloudService_.get(), settings = std::move(settings), session = std::move(session)](std::stop_token stop) {
            if (session) {
                cloud->pushCloudSettings(settings, *session, stop);
            } else {
                cloud->pushCloudSettings(settings, stop);
            }
            return TaskDone{};
        },
        [this, completion = std::move(completion), mark](const TaskResult<TaskDone>& push) {
            --settingsPushesInFlight_;
            if (push.succeeded() && mark == uploadMarks_) {
                uploadMark_.clear();
            }
            completion(push);
            if (settingsPushesInFlight_ == 0 && settingsPushesSettled_) {
                settingsPushesSettled_();
            }
            if (settingsPushesInFlight_ == 0 && loadWaitsForPushes_) {
                loadWaitsForPushes_ = false;
                load();
            }
        });
}

void GlimsoraAppModel::settlePendingSave(std::optional<AuthSession> session) {
    savePush_.cancel();
    ++sessionEpoch_;
    if (saveTimer_.isActive()) {
        saveTimer_.stop();
        try {
            unpushedRecord_ = settingsStore_.save(settings_).settings;
            savedRevision_ = saveTimerRevision_;
        } catch (const std::exception&) {
            // The file keeps the settings of the last save that succeeded, which are still the
            // user's; their record is what goes to the cloud below.
        }
    }
    // The settings file's record goes to the account it was made in, with that account's session:
    // the next sign-in would otherwise restore an older cloud copy over it. Nobody is signed in to
    // hear how it ends.
    if (unpushedRecord_ && session) {
        pushSettings(*unpushedRecord_, std::move(session), [](const TaskResult<TaskDone>&) {});
    }
    unpushedRecord_.reset();
}

void GlimsoraAppModel::finishSavingBeforeQuit(std::chrono::milliseconds pushLimit) {
    quitting_ = true;
    if (saveTimer_.isActive()) {
        saveTimer_.stop();
        saveIfNeeded(saveTimerRevision_);
    }
    if (settingsPushesInFlight_ == 0) {
        return;
    }
    // The event loop keeps running meanwhile, so that the push's completion is delivered; a push
    // still out at the limit is cancelled when the model goes.
    QEventLoop wait;
    settingsPushesSettled_ = [&wait] { wait.quit(); };
    QTimer::singleShot(pushLimit, &wait, &QEventLoop::quit);
    wait.exec();
    settingsPushesSettled_ = nullptr;
}

} // namespace glimsora
