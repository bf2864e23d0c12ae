/*
 * Lets every user check through and refuses a scheduled one with checkPostponed while the virtual
 * camera reads as active.
 */
#include "Glimsora/Updates/UpdaterDelegate.hpp"

#include "Glimsora/Updates/UpdaterError.hpp"

namespace glimsora {

UpdaterDelegate::UpdaterDelegate() : UpdaterDelegate(VcamActivityReader(SettingsStore(), 3.0)) {}

UpdaterDelegate::UpdaterDelegate(VcamActivityReader activityReader) : activityReader_(std::move(activityReader)) {}

void UpdaterDelegate::mayPerformUpdateCheck(UpdateCheckKind kind) const {
    if (kind != UpdateCheckKind::scheduledInBackground) return;
    // Read on each call, so a camera closed since the last tick no longer postpones.
    const VcamActivity activity = activityReader_.read();
    if (!activity.active) return;
    throw UpdaterError(UpdaterError::Code::checkPostponed,
                       "Postponing scheduled update check: virtual camera is in use (" +
                           activity.consumerSummary().value_or("active") + ").");
}

} // namespace glimsora
