// The app model's loading after sign-in: cameras, the local file, the account's copy with the
// changes owed to it on top (the file's settings while it cannot be read, pulled again later),
// the camera choice repaired against the cameras present, and the result written back.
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
    pullRetryTimer_.stop();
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

void GlimsoraAppModel::pullAccountCopy(CameraProbePayload discovered, VcamControlSettings shownUntilRead) {
    tasks_.run<CloudSettingsResult>(
        [cloud = cloudService_.get()](std::stop_token stop) { return cloud->pullCloudSettings(stop); },
        [this, epoch = sessionEpoch_, uid = signedInUID().value_or(""), discovered = std::move(discovered),
         shownUntilRead = std::move(shownUntilRead)](const TaskResult<CloudSettingsResult>& cloud) {
            // Signed out meanwhile: the settings belong to a session that has ended.
            if (epoch != sessionEpoch_) {
                return;
            }
            adoptPull(uid, cloud, discovered, shownUntilRead);
        });
}

void GlimsoraAppModel::adoptPull(const std::string& uid, const TaskResult<CloudSettingsResult>& cloud,
                                 CameraProbePayload discovered, const VcamControlSettings& shownUntilRead) {
    if (!cloud.value) {
        sync_.forgetRead();
        setAccountCopyUnknown(true);
        setMessage("Your account's settings could not be loaded. Changes stay on this computer until they can be.");
        schedulePullRetry();
        // A later try that failed too leaves what the user sees, changes since included.
        if (loadState_ == LoadState::loading) {
            showLoadedSettings(shownUntilRead, std::move(discovered));
            finishLoading();
        }
        return;
    }
    failedPulls_ = 0;
    setAccountCopyUnknown(false);
    setMessage("");
    const CloudSettingsResult& answer = *cloud.value;
    if (answer.exists && !answer.settings) {
        // Left as it is until the user changes a setting.
        setMessage("Using local settings. The copy in the cloud could not be read.");
    }
    // No document: nothing was chosen in this account yet, and the changes owed to it go on top of
    // the defaults. Settings this computer holds for nobody (made while signed out) stay out.
    const VcamControlSettings copy = answer.settings ? *answer.settings
                                     : answer.exists ? shownUntilRead
                                                     : VcamControlSettings::defaults();
    showLoadedSettings(sync_.read(uid, copy, answer.exists && !answer.settings), std::move(discovered));
    finishLoading();
    uploadOwed(uid, std::nullopt);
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

void GlimsoraAppModel::schedulePullRetry() {
    constexpr std::chrono::minutes longestWait{5};
    const auto wait = std::min<std::chrono::milliseconds>(environment_.firstPullRetry * (1 << std::min(failedPulls_, 8)),
                                                          longestWait);
    ++failedPulls_;
    pullRetryTimer_.start(wait);
}

void GlimsoraAppModel::finishLoading() {
    setLoadState(LoadState::ready);
    setSaveState(SaveState::saved);
    reconcilePreview(true);
}

} // namespace glimsora
