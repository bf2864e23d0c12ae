// The app model's control of the live preview, which runs only while it can be seen and the
// camera is free; the once-a-second reading of the camera daemon's activity; the tray symbol;
// the call test; and the window actions.
#include "Glimsora/AppModel/GlimsoraAppModel.hpp"

namespace glimsora {

void GlimsoraAppModel::reconcilePreview(bool forceRestart) {
    // Once quitting has begun the preview stays stopped: the end of the process would wait for a
    // start while it loads its models.
    if (quitting_) {
        return;
    }
    if (loadState_ != LoadState::ready) {
        pausePreview(PreviewPauseReason::notReady);
        return;
    }
    if (activity_.active) {
        pausePreview(PreviewPauseReason::vcamActive);
        return;
    }
    if (!previewEnabled_) {
        pausePreview(PreviewPauseReason::userOff);
        return;
    }
    if (!windowVisible_) {
        pausePreview(PreviewPauseReason::windowHidden);
        return;
    }
    const std::optional<CameraDevice> camera = selectedCamera();
    if (!camera) {
        pausePreview(PreviewPauseReason::noCamera);
        return;
    }
    setPreviewPauseReason(std::nullopt);
    if (!forceRestart && previewCameraID_ == camera->id) {
        return;
    }
    previewCameraID_ = camera->id;
    preview_->start(camera->id, settings_.filter);
}

void GlimsoraAppModel::pausePreview(PreviewPauseReason reason) {
    setPreviewPauseReason(reason);
    stopPreview();
}

void GlimsoraAppModel::stopPreview() {
    if (!previewCameraID_) {
        return;
    }
    previewCameraID_.reset();
    preview_->stop("Preview paused");
}

void GlimsoraAppModel::setWindowVisible(bool visible) {
    if (visible == windowVisible_) {
        return;
    }
    windowVisible_ = visible;
    reconcilePreview(visible);
}

void GlimsoraAppModel::setPreviewEnabled(bool enabled) {
    if (enabled == previewEnabled_) {
        return;
    }
    if (!enabled) {
        const std::optional<CameraDevice> camera = selectedCamera();
        preview_->recordPreviewOff(settings_.filter, camera ? std::optional<std::string>(camera->id) : std::nullopt);
    }
    publish(previewEnabled_, enabled, &GlimsoraAppModel::previewEnabledChanged);
    environment_.defaults.setBool(previewEnabledKey, enabled);
    reconcilePreview(enabled);
}

void GlimsoraAppModel::startPreview() {
    if (!previewEnabled_) {
        publish(previewEnabled_, true, &GlimsoraAppModel::previewEnabledChanged);
        environment_.defaults.setBool(previewEnabledKey, true);
    }
    reconcilePreview(true);
}

void GlimsoraAppModel::startActivityLoop() {
    // The first reading comes on the next turn of the event loop, then one a second.
    activityTimer_.start(std::chrono::milliseconds(0));
}

void GlimsoraAppModel::refreshActivity() {
    setActivity(activityReader().read());
    reconcilePreview(false);
}

VcamActivityReader& GlimsoraAppModel::activityReader() {
    if (!activityReader_) {
        if (environment_.activity) {
            activityReader_.emplace(settingsStore_, VcamActivityReader::defaultStaleInterval, *environment_.activity);
        } else {
            activityReader_.emplace(settingsStore_, VcamActivityReader::defaultStaleInterval);
        }
    }
    return *activityReader_;
}

std::string GlimsoraAppModel::menuBarSystemImage() const {
    if (activity_.active) {
        return "video.fill";
    }
    if (saveState_ == SaveState::error || loadState_ == LoadState::error) {
        return "exclamationmark.triangle";
    }
    return settings_.filter.enabled ? "sparkles" : "sparkles.slash";
}

void GlimsoraAppModel::startCallTest(CallTestApp app) {
    publish(callTest_, std::optional<CallTestApp>(app), &GlimsoraAppModel::callTestChanged);
    environment_.launchCallTestApp(app);
    coachController_->present(*this);
}

void GlimsoraAppModel::endCallTest() {
    if (!callTest_) {
        return;
    }
    publish(callTest_, std::optional<CallTestApp>(), &GlimsoraAppModel::callTestChanged);
    coachController_->dismiss();
}

void GlimsoraAppModel::revealAppInFileManager() {
    if (environment_.revealApplication) {
        environment_.revealApplication();
    }
}

void GlimsoraAppModel::openMainWindow() {
    emit mainWindowRequested();
}

} // namespace glimsora
