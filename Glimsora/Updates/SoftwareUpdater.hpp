#pragma once

#include "Glimsora/Updates/UpdateFeed.hpp"
#include "Glimsora/Updates/UpdaterDelegate.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/SerialQueue.hpp"
#include "Platform/Net/URLSession.hpp"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace glimsora {

// How a check ended, in a form the interface shows as it is.
struct UpdateCheckResult {
    enum class Outcome { upToDate, updateAvailable, failed };

    Outcome outcome = Outcome::failed;
    // Who the result is for: a scheduled check the user asked for while it ran counts as theirs.
    UpdateCheckKind kind = UpdateCheckKind::userInitiated;
    // The feed's release when a newer one is available.
    std::optional<UpdateFeedEntry> update;
    // "Glimsora 1.4.2 is available", "Glimsora is up to date", "Couldn't check for updates".
    std::string title;
    // What follows the title: "You have version 0.1.0.", "Version 0.1.0 is the newest version.",
    // or the reason the check failed.
    std::string message;
};

struct SoftwareUpdaterConfiguration {
    foundation::URL feedURL;
    // The running version, compared with the feed's.
    std::string currentVersion;
    std::chrono::milliseconds firstScheduledCheck{std::chrono::minutes(1)};
    std::chrono::milliseconds scheduledCheckInterval{std::chrono::hours(24)};

    // This build's version, and the feed of the local back end when "local-backend.json" is in
    // the app's config folder, else the product's.
    static SoftwareUpdaterConfiguration standard();
};

// Checks the update feed on a schedule and on request, and reports what it found; it installs
// nothing: a newer release is offered through its download page, which openDownloadPage() opens
// in the browser. One check runs at a time; scheduled ones first ask the delegate. Lives on the
// Qt main thread, where every signal is emitted.
class SoftwareUpdater : public QObject {
    Q_OBJECT

public:
    SoftwareUpdater(SoftwareUpdaterConfiguration configuration, const SoftwareUpdaterDelegate& delegate,
                    QObject* parent = nullptr);
    ~SoftwareUpdater() override;

    // Starts the schedule; until then no check can be made.
    void startUpdater();
    // Started, and no check on its way.
    bool canCheckForUpdates() const;
    // The check the user asks for: runs whatever the delegate would say of a scheduled one. Asked
    // while a check runs, it takes that check's result as its own.
    void checkForUpdates();
    // What the schedule runs.
    void checkForUpdatesInBackground();

    const std::optional<UpdateCheckResult>& lastResult() const { return lastResult_; }
    // Opens the newer release's download page of the last check; false when there is none or the
    // browser could not be asked.
    bool openDownloadPage() const;

signals:
    void canCheckForUpdatesChanged();
    // A check the user asked for is on its way (begun, or a running one made theirs); its result
    // follows through updateCheckFinished.
    void userCheckStarted();
    // Every finished check the user asked for, and scheduled ones that found a newer release.
    void updateCheckFinished(const glimsora::UpdateCheckResult& result);

private:
    void performCheck(UpdateCheckKind kind);
    void finishCheck(UpdateCheckKind kind, const net::DataTaskResult& answer);
    UpdateCheckResult resultOf(UpdateCheckKind kind, const net::DataTaskResult& answer) const;
    void setChecking(bool checking);

    SoftwareUpdaterConfiguration configuration_;
    const SoftwareUpdaterDelegate& delegate_;
    bool started_ = false;
    bool checking_ = false;
    // The user asked while a check ran.
    bool userWaiting_ = false;
    std::optional<UpdateCheckResult> lastResult_;
    QTimer schedule_;
    foundation::Logger logger_;
    // Answers posted to the main thread run only while this updater exists.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Declared before the session, which goes first: its completions run on this queue.
    foundation::SerialQueue completionQueue_{"Glimsora.Updater"};
    net::URLSession session_;
};

} // namespace glimsora
