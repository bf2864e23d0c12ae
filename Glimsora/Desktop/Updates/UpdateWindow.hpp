#pragma once

#include "Glimsora/Updates/SoftwareUpdater.hpp"

#include <QWidget>

#include <functional>

class QLabel;

namespace glimsora {

class BrandButton;
class NotesView;
class UpdaterModel;

// The answer to an update check, as its own small window: that the check the user asked for is
// on its way; then a newer release with its notes, "Download" (its page in the browser) and
// "Later"; that Glimsora is up to date; or why the check failed. One window serves every result,
// brought forward each time.
class UpdateWindow : public QWidget {
    Q_OBJECT

public:
    explicit UpdateWindow(QWidget* parent = nullptr);

    void setResult(const UpdateCheckResult& result);
    // Says that a check is on its way, until its result is set.
    void showChecking();
    // Shows the window, or brings it forward when it is open already; opening, it stands in front
    // of `opener` (see presentOver), by default the active window.
    void present();
    void present(QWidget* opener);

signals:
    void downloadRequested();

private:
    void showContent(const QString& title, const QString& message, const QString& notes, bool offered);

    QLabel* title_;
    QLabel* message_;
    QWidget* notes_;
    NotesView* notesText_;
    BrandButton* later_;
    BrandButton* download_;
    BrandButton* done_;
};

// Shows on `window` every result that `updater` has for the user, in front of the window that
// `opener` gives (by default the active one); "Download" opens the release's page and closes the
// window.
void bindToUpdater(UpdateWindow& window, UpdaterModel& updater, std::function<QWidget*()> opener = {});

} // namespace glimsora
