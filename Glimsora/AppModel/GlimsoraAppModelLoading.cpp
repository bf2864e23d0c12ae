// The app model's loading after sign-in: cameras, the local file, the account's copy as the
// settings' sync makes of it (the file's settings while it cannot be read, pulled again later),
// the camera choice repaired against the cameras present, and the result written back; and the
// file's settings shown while signed out.
#include "Glimsora/AppModel/GlimsoraAppModel.hpp"

#include "Glimsora/AppCore/Devices/CameraDiscovery.hpp"

#include <algorithm>

namespace glimsora {

namespace {

constexpr const char* accountCopyNotLoaded =
    "Your account's settings could not be loaded. Changes stay on this computer until they can be.";
constexpr const char* cloudCopyUnreadable = "Using local settings. The copy in the cloud could not be read.";
constexpr const char* changesNotReachingTheAccount =
    "Your changes are saved on this computer but are not reaching your account: its service refuses them. "
    "Glimsora keeps trying.";

// Keeps the chosen camera when it is present and eligible, else takes the first eligible one;
// with no eligible camera the choice stays as it is.
void repairCameraChoice(VcamControlSettings& settings, const CameraProbePayload& probe) {
    const auto& devices = probe.devices;
    const auto isChosen = [&](const CameraDevice& device) {
        return device.eligibleSource && settings.source.cameraId == device.id;
    };
    if (settings.source.cameraId && std::any_of(devices.begin(), devices.end(), isChosen)) {
        return;
    }
    const auto eligible = std::find_if(devices.begin(), devices.end(), [](const CameraDevice& device) {
        return device.eligibleSource;
    });
    if (eligible != devices.end()) {
        settings.source.cameraId = eligible->id;
    }
}

// What the user reads when the settings file cannot be loaded, in place of a parser's or the file
// system's words. A damaged file is kept aside first: nothing may write over what it held.
std::string settingsFileFailure(const SettingsStore& store, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const DamagedSettingsFile& damaged) {
        try {
            const std::filesystem::path aside = store.setDamagedFileAside(damaged.name());
            return "Glimsora could not read its settings file, which is damaged, and changed nothing. The file is "
                   "kept as \u201c" + aside.filename().string() +
                   "\u201d beside it. Quit and reopen Glimsora to load your settings from your account.";
        } catch (const std::exception&) {
            return "Glimsora could not read its settings file " + damaged.path().string() +
                   ", which is damaged, and changed nothing.";
        }
    } catch (const std::exception& error) {
        return std::string("Glimsora could not read its settings file and changed nothing (") + error.what() + ").";
    }
}

} // namespace

void GlimsoraAppModel::load() {
    if (authPhase_.kind() != AuthPhase::Case::signedIn) {
        return;
    }
    setLoadState(LoadState::loading);
    setMessage("");
    CameraProbePayload discovered = CameraDiscovery::discover();
    SettingsReadResult local;
    try {
        local = settingsStore_.read();
    } catch (const std::exception&) {
        setLoadState(LoadState::error);
        setMessage(settingsFileFailure(settingsStore_, std::current_exception()));
        return;
    }
    pullAccountCopy(std::move(discovered), local.settings);
}

void GlimsoraAppModel::pullAccountCopy(CameraProbePayload discovered, std::optional<VcamControlSettings> fileSettings) {
    const std::optional<SessionGeneration> generation = sync_.session();
    if (!generation || !sync_.beginPull()) {
        return;
    }
    tasks_.run<CloudSettingsResult>(
        [cloud = cloudService_.get(), generation = *generation](std::stop_token stop) {
            return cloud->pullCloudSettings(generation, stop);
        },
        [this, generation = *generation, discovered = std::move(discovered),
         fileSettings = std::move(fileSettings)](const TaskResult<CloudSettingsResult>& cloud) {
            // Signed out, or in again, meanwhile: the settings belong to a session that has ended.
            if (!cloudService_->isCurrent(generation)) {
                return;
            }
            if (endRefusedSession(cloud.error)) {
                return;
            }
            adoptPull(generation, cloud, discovered, fileSettings);
        });
}

void GlimsoraAppModel::adoptPull(const SessionGeneration& generation, const TaskResult<CloudSettingsResult>& cloud,
                                 CameraProbePayload discovered,
                                 const std::optional<VcamControlSettings>& fileSettings) {
    // The load after sign-in, rather than a pull again after a failed or refused one.
    const bool signingIn = !sync_.takesChanges();
    if (!cloud.value) {
        sync_.pullFailed(generation);
        setMessage(accountCopyNotLoaded);
        if (signingIn && fileSettings) {
            showLoadedSettings(*fileSettings, std::move(discovered));
            finishLoading();
        } else if (saveState_ == SaveState::saving) {
            // An upload that was refused waits for the copy to be read.
            setSaveState(SaveState::error);
        }
        publishSyncState();
        return;
    }
    // What this computer shows: the file's settings at sign-in, else those on screen now, changes
    // made while the pull was on its way included.
    VcamControlSettings shown = fileSettings && signingIn ? *fileSettings : settings_;
    repairCameraChoice(shown, discovered);
    const SettingsSync::PullOutcome outcome = sync_.pulled(generation, *cloud.value, shown);
    switch (outcome.kind) {
    case SettingsSync::PullOutcome::Kind::ended: return;
    case SettingsSync::PullOutcome::Kind::stale:
        // Older than what this computer knows of the copy: read again when the sync says.
        followSync();
        return;
    case SettingsSync::PullOutcome::Kind::read: break;
    }
    setMessage(sync_.uploadsRefused()                            ? changesNotReachingTheAccount
               : cloud.value->exists && !cloud.value->settings ? cloudCopyUnreadable
                                                               : "");
    showLoadedSettings(*outcome.settings, std::move(discovered));
    if (signingIn) {
        finishLoading();
    } else {
        preview_->updateSettings(settings_.filter);
        reconcilePreview(false);
    }
    followSync();
    if (sync_.uploadsRefused()) {
        setSaveState(SaveState::error);
    } else if (!sync_.uploadingTo(generation.uid) && !saveTimer_.isActive()) {
        setSaveState(SaveState::saved);
    }
    publishSyncState();
}

void GlimsoraAppModel::showLoadedSettings(VcamControlSettings settings, CameraProbePayload discovered) {
    repairCameraChoice(settings, discovered);
    settings.forceFixedValues();
    setProbe(std::move(discovered));
    setSettings(std::move(settings));
    preview_->updatePerspectiveStrength(std::clamp(settings_.filter.perspectiveStrength, 0.0f, 1.0f));
    try {
        saveSettingsFile(settings_);
        setLocalSaveFailed(false);
    } catch (const std::exception&) {
        // The file is written again at the next change.
        setLocalSaveFailed(true);
    }
}

void GlimsoraAppModel::finishLoading() {
    publishSyncState();
    setSaveState(SaveState::saved);
    reconcilePreview(true);
}

void GlimsoraAppModel::showFileSettings() {
    try {
        setSettings(settingsStore_.read().settings);
        preview_->updatePerspectiveStrength(std::clamp(settings_.filter.perspectiveStrength, 0.0f, 1.0f));
    } catch (const std::exception&) {
        // A change now would be written over a file that may hold the user's settings.
        setLoadState(LoadState::error);
        setMessage(settingsFileFailure(settingsStore_, std::current_exception()));
    }
}

} // namespace glimsora
