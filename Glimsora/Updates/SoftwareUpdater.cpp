/*
 * Fetches a JSON update feed on a timer and on request, turns the answer into a result the
 * interface shows, and reports it through signals. startUpdater must run first; until then
 * canCheckForUpdates is false and performCheck returns at once. performCheck asks the delegate and
 * sends the request, and the session's completion runs on the serial queue and posts to the main
 * thread. There finishCheck and resultOf build the result. checking_ keeps checks to one at a
 * time, userWaiting_ hands a running check to the user, and lastResult_ keeps the last result for
 * openDownloadPage.
 */
#include "Glimsora/Updates/SoftwareUpdater.hpp"

#include "Glimsora/Updates/UpdaterError.hpp"
#include "PallavornCore/Services/LocalBackendConfig.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Workspace/Workspace.hpp"

#include <QCoreApplication>
#include <QMetaObject>

namespace glimsora {

namespace {

// Every failed check shares one title; only the reason differs.
UpdateCheckResult failure(UpdateCheckKind kind, std::string reason) {
    return UpdateCheckResult{.outcome = UpdateCheckResult::Outcome::failed,
                             .kind = kind,
                             .update = std::nullopt,
                             .title = "Couldn't check for updates",
                             .message = std::move(reason)};
}

} // namespace

SoftwareUpdaterConfiguration SoftwareUpdaterConfiguration::standard() {
    // The local back end config is looked for next to the user defaults file.
    const auto folder = foundation::UserDefaults::standard().fileURL().parent_path();
    const auto local = pallavorn::LocalBackendConfig::load(folder);
    return SoftwareUpdaterConfiguration{
        .feedURL = local ? local->backendBaseURL.appendingPathComponent("updates").appendingPathComponent("feed.json")
                         : *foundation::URL::parse("https://glimsora.app/updates/linux.json"),
        .currentVersion = GLIMSORA_VERSION,
    };
}

SoftwareUpdater::SoftwareUpdater(SoftwareUpdaterConfiguration configuration, const SoftwareUpdaterDelegate& delegate,
                                 QObject* parent)
    : QObject(parent),
      configuration_(std::move(configuration)),
      delegate_(delegate),
      logger_("com.durnvexel.glimsora", "updates") {
    // The first tick comes after firstScheduledCheck, and the timer then repeats at
    // scheduledCheckInterval: by default one minute after start, then every 24 hours.
    connect(&schedule_, &QTimer::timeout, this, [this] {
        schedule_.setInterval(configuration_.scheduledCheckInterval);
        checkForUpdatesInBackground();
    });
}

SoftwareUpdater::~SoftwareUpdater() = default;

void SoftwareUpdater::startUpdater() {
    // Repeat calls do nothing, so the timer is started once.
    if (started_) return;
    started_ = true;
    schedule_.start(configuration_.firstScheduledCheck);
    emit canCheckForUpdatesChanged();
}

bool SoftwareUpdater::canCheckForUpdates() const {
    return started_ && !checking_;
}

// When the updater is not started or the delegate refuses, performCheck returns without setting
// checking_, and no signal follows.
void SoftwareUpdater::checkForUpdates() {
    // The tray's entry stays enabled during a check.
    if (started_ && checking_) {
        // No second request is sent; finishCheck gives the running check's result to the user.
        userWaiting_ = true;
    } else {
        performCheck(UpdateCheckKind::userInitiated);
    }
    // The answer may take as long as the request's time-out: the user sees at once that it comes.
    if (checking_) emit userCheckStarted();
}

void SoftwareUpdater::checkForUpdatesInBackground() {
    performCheck(UpdateCheckKind::scheduledInBackground);
}

bool SoftwareUpdater::openDownloadPage() const {
    if (!lastResult_ || !lastResult_->update) return false;
    return workspace::openURL(lastResult_->update->downloadPage.absoluteString());
}

void SoftwareUpdater::performCheck(UpdateCheckKind kind) {
    // This also drops a scheduled tick that arrives while another check runs.
    if (!canCheckForUpdates()) return;
    try {
        delegate_.mayPerformUpdateCheck(kind);
    } catch (const UpdaterError& refusal) {
        // Not the application's error: the check simply waits for the next turn.
        logger_.info(refusal.what());
        return;
    }
    // Set before the request, so checkForUpdates sees the check as running and canCheckForUpdates
    // turns false.
    setChecking(true);
    net::URLRequest request(configuration_.feedURL);
    request.setValue("application/json", "Accept");
    auto task = session_.dataTask(std::move(request), completionQueue_,
                                  [this, kind, alive = std::weak_ptr<bool>(alive_)](net::DataTaskResult answer) {
                                      QMetaObject::invokeMethod(
                                          QCoreApplication::instance(),
                                          [this, kind, alive, answer = std::move(answer)] {
                                              if (alive.lock()) finishCheck(kind, answer);
                                          },
                                          Qt::QueuedConnection);
                                  });
    task->resume();
}

void SoftwareUpdater::finishCheck(UpdateCheckKind kind, const net::DataTaskResult& answer) {
    // A user request made during this check makes it a user check, so its result is emitted even
    // when nothing new was found.
    if (userWaiting_) {
        kind = UpdateCheckKind::userInitiated;
        userWaiting_ = false;
    }
    lastResult_ = resultOf(kind, answer);
    logger_.info(lastResult_->title + ": " + lastResult_->message);
    setChecking(false);
    // A scheduled check that finds nothing or fails stays silent, but lastResult_ is updated
    // either way.
    if (kind == UpdateCheckKind::userInitiated || lastResult_->update) emit updateCheckFinished(*lastResult_);
}

UpdateCheckResult SoftwareUpdater::resultOf(UpdateCheckKind kind, const net::DataTaskResult& answer) const {
    // A transport failure, then a non-2xx status (404 / 100 gives 4), then an unreadable feed each
    // end the check as failed with its own reason.
    if (answer.error) {
        logger_.error("The update feed could not be fetched: " + answer.error->detail());
        return failure(kind, answer.error->what());
    }
    if (answer.response->statusCode / 100 != 2) {
        return failure(kind, "The update server answered HTTP " + std::to_string(answer.response->statusCode) +
                                 ". Try again later.");
    }
    std::optional<UpdateFeedEntry> feed;
    try {
        feed = parseUpdateFeed(answer.data);
    } catch (const UpdaterError& error) {
        return failure(kind, error.what());
    }
    const std::string& current = configuration_.currentVersion;
    const auto currentVersion = UpdateVersion::parse(current);
    // parseUpdateFeed has already accepted the feed's version, so this parse has a value. Equal
    // versions count as up to date: current 1.4 and feed 1.4.0 compare equal. When the current
    // version does not parse, any feed version is offered.
    if (currentVersion && *UpdateVersion::parse(feed->version) <= *currentVersion) {
        return UpdateCheckResult{.outcome = UpdateCheckResult::Outcome::upToDate,
                                 .kind = kind,
                                 .update = std::nullopt,
                                 .title = "Glimsora is up to date",
                                 .message = "Version " + current + " is the newest version."};
    }
    std::string title = "Glimsora " + feed->version + " is available";
    return UpdateCheckResult{.outcome = UpdateCheckResult::Outcome::updateAvailable,
                             .kind = kind,
                             .update = std::move(feed),
                             .title = std::move(title),
                             .message = "You have version " + current + "."};
}

void SoftwareUpdater::setChecking(bool checking) {
    // Listeners only hear real changes.
    if (checking_ == checking) return;
    checking_ = checking;
    emit canCheckForUpdatesChanged();
}

} // namespace glimsora
