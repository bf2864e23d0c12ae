#pragma once

#include "Glimsora/Updates/SoftwareUpdater.hpp"
#include "Platform/Foundation/UserDefaults.hpp"

#include <QObject>

#include <memory>

namespace glimsora {

// The application's one update model: owns the updater, started at creation, with the delegate
// that postpones scheduled checks while the virtual camera is in use, publishes whether the
// "Check for Updates…" command can run now, and hands the desktop the results it shows. Lives on
// the Qt main thread.
class UpdaterModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    // The user default that remembers the newest release a scheduled check has shown.
    static constexpr const char* announcedVersionKey = "updates.announcedVersion";

    explicit UpdaterModel(QObject* parent = nullptr);
    UpdaterModel(SoftwareUpdaterConfiguration configuration, std::unique_ptr<SoftwareUpdaterDelegate> delegate,
                 foundation::UserDefaults defaults, QObject* parent = nullptr);

    // False until the updater's first value arrives on the main thread, then the updater's.
    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    // The menus call controller().checkForUpdates().
    SoftwareUpdater& controller() { return *controller_; }

signals:
    void canCheckForUpdatesChanged();
    // A check the user asked for is on its way; resultReady follows with its result.
    void checkStarted();
    // A result for the user to see: every check they asked for, and a newer release that the
    // schedule finds unless it was shown before (in any run), so that "Later" is not asked again
    // every day.
    void resultReady(const glimsora::UpdateCheckResult& result);

private:
    void assignCanCheckForUpdates(bool value);
    void checkFinished(const UpdateCheckResult& result);

    bool canCheckForUpdates_ = false;
    foundation::UserDefaults defaults_;
    std::unique_ptr<SoftwareUpdaterDelegate> delegate_;
    std::unique_ptr<SoftwareUpdater> controller_;
};

} // namespace glimsora
