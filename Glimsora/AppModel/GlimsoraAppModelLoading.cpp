// The app model's loading after sign-in: cameras, the local file, the cloud document (which wins
// when it holds settings, unless the file holds a change the account never received), the camera
// choice repaired against the cameras present, and the result written back.
#include "Glimsora/AppModel/GlimsoraAppModel.hpp"

#include "Glimsora/AppCore/Devices/CameraDiscovery.hpp"

#include <algorithm>

namespace glimsora {

namespace {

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
    if (settingsPushesInFlight_ > 0) {
        // Run again by the last push's completion.
        loadWaitsForPushes_ = true;
        return;
    }
    CameraProbePayload discovered = CameraDiscovery::discover();
    SettingsReadResult local;
    try {
        local = settingsStore_.read();
    } catch (const std::exception&) {
        setLoadState(LoadState::error);
        setMessage(settingsFileFailure(settingsStore_, std::current_exception()));
        return;
    }
    // The file holds a change this account never received (its upload did not land before the run
    // that made it ended): the file wins over the account's copy, which is older than the change
    // or, when changed on another computer since, cannot be told to be newer.
    const std::optional<std::string> uid = signedInUID();
    const bool owedToAccount = local.exists && uid && uploadMark_.account() == uid;
    tasks_.run<CloudSettingsResult>(
        [cloud = cloudService_.get()](std::stop_token stop) { return cloud->pullCloudSettings(stop); },
        [this, epoch = sessionEpoch_, discovered = std::move(discovered), local = std::move(local),
         owedToAccount](const TaskResult<CloudSettingsResult>& cloud) {
            // Signed out meanwhile: the settings belong to a session that has ended.
            if (epoch != sessionEpoch_) {
                return;
            }
            adoptLoadedSettings(cloud, discovered, local, owedToAccount);
        });
}

void GlimsoraAppModel::adoptLoadedSettings(const TaskResult<CloudSettingsResult>& cloud, CameraProbePayload discovered,
                                           SettingsReadResult local, bool owedToAccount) {
    const bool documentExists = cloud.value && cloud.value->exists;
    const bool accountCopyWins = documentExists && cloud.value->settings && !owedToAccount;
    if (!cloud.value) {
        setMessage("Using local settings. Cloud sync could not be reached.");
    } else if (documentExists && !cloud.value->settings) {
        // Left as it is (nothing is pushed below) until the user changes a setting.
        setMessage("Using local settings. The copy in the cloud could not be read.");
    }
    VcamControlSettings chosen = accountCopyWins ? *cloud.value->settings : local.settings;
    repairCameraChoice(chosen, discovered);
    chosen.forceFixedValues();
    setProbe(std::move(discovered));
    setSettings(chosen);
    // The loaded settings count as saved, and this load pushes them where needed.
    unpushedRecord_.reset();
    preview_->updatePerspectiveStrength(std::clamp(settings_.filter.perspectiveStrength, 0.0f, 1.0f));
    try {
        settingsStore_.save(settings_);
        setLocalSaveFailed(false);
        if (accountCopyWins) {
            // The file now holds the account's copy: no change of another run is owed to anyone.
            uploadMark_.clear();
        }
    } catch (const std::exception&) {
        // The file is written again at the next change.
        setLocalSaveFailed(true);
    }
    // Only an account that answered is written: after a failed pull the settings held here may be
    // the defaults of a computer without a settings file, and the account's copy may be the
    // user's only one. A document that could not be read is left as it is.
    const bool upload = cloud.value && (owedToAccount || !documentExists);
    if (!upload) {
        finishLoading();
        return;
    }
    pushSettings(settings_, std::nullopt, [this, epoch = sessionEpoch_](const TaskResult<TaskDone>&) {
        if (epoch == sessionEpoch_) {
            finishLoading();
        }
    });
}

void GlimsoraAppModel::finishLoading() {
    setLoadState(LoadState::ready);
    setSaveState(SaveState::saved);
    reconcilePreview(true);
}

} // namespace glimsora
