#pragma once

#include "Glimsora/AppCore/Devices/VcamActivityReader.hpp"

namespace glimsora {

// Who asked for an update check.
enum class UpdateCheckKind {
    // The user, from a menu.
    userInitiated = 0,
    // The updater's own schedule, in the background.
    scheduledInBackground = 1,
};

// What the updater asks before each check.
class SoftwareUpdaterDelegate {
public:
    virtual ~SoftwareUpdaterDelegate() = default;
    // Returns to allow the check; throws UpdaterError to refuse it.
    virtual void mayPerformUpdateCheck(UpdateCheckKind kind) const = 0;
};

// Postpones scheduled checks while the virtual camera is in use, so that a call is never
// interrupted; checks the user asks for always run. Reads the activity file afresh each time,
// with a reader of its own.
class UpdaterDelegate : public SoftwareUpdaterDelegate {
public:
    // A reader of the shared container's activity file, stale after 3 s.
    UpdaterDelegate();
    explicit UpdaterDelegate(VcamActivityReader activityReader);

    // Throws UpdaterError (checkPostponed): "Postponing scheduled update check: virtual camera
    // is in use (<consumer summary, else "active">)."
    void mayPerformUpdateCheck(UpdateCheckKind kind) const override;

private:
    VcamActivityReader activityReader_;
};

} // namespace glimsora
