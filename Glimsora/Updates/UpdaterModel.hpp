#pragma once

#include "Glimsora/Updates/SoftwareUpdater.hpp"

#include <QObject>

#include <memory>

namespace glimsora {

// The application's one update model: owns the updater, started at creation, with the delegate
// that postpones scheduled checks while the virtual camera is in use, and publishes whether the
// "Check for Updates…" command can run now. Lives on the Qt main thread.
class UpdaterModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    explicit UpdaterModel(QObject* parent = nullptr);
    UpdaterModel(SoftwareUpdaterConfiguration configuration, std::unique_ptr<SoftwareUpdaterDelegate> delegate,
                 QObject* parent = nullptr);

    // False until the updater's first value arrives on the main thread, then the updater's.
    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    // The menus call controller().checkForUpdates().
    SoftwareUpdater& controller() { return *controller_; }

signals:
    void canCheckForUpdatesChanged();

private:
    void assignCanCheckForUpdates(bool value);

    bool canCheckForUpdates_ = false;
    std::unique_ptr<SoftwareUpdaterDelegate> delegate_;
    std::unique_ptr<SoftwareUpdater> controller_;
};

} // namespace glimsora
