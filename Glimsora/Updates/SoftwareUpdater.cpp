#include "Glimsora/Updates/SoftwareUpdater.hpp"

#include "Glimsora/Updates/UpdaterError.hpp"
#include "PallavornCore/Services/LocalBackendConfig.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Workspace/Workspace.hpp"

#include <QCoreApplication>
#include <QMetaObject>

namespace glimsora {

namespace {

std::string failureMessage(const std::string& reason) {
    return "Couldn't check for updates. " + reason;
}

} // namespace

SoftwareUpdaterConfiguration SoftwareUpdaterConfiguration::standard() {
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
    connect(&schedule_, &QTimer::timeout, this, [this] {
        schedule_.setInterval(configuration_.scheduledCheckInterval);
        checkForUpdatesInBackground();
    });
}

SoftwareUpdater::~SoftwareUpdater() = default;

void SoftwareUpdater::startUpdater() {
    if (started_) return;
    started_ = true;
    schedule_.start(configuration_.firstScheduledCheck);
    emit canCheckForUpdatesChanged();
}

bool SoftwareUpdater::canCheckForUpdates() const {
    return started_ && !checking_;
}

void SoftwareUpdater::checkForUpdates() {
    performCheck(UpdateCheckKind::userInitiated);
}

void SoftwareUpdater::checkForUpdatesInBackground() {
    performCheck(UpdateCheckKind::scheduledInBackground);
}

bool SoftwareUpdater::openDownloadPage() const {
    if (!lastResult_ || !lastResult_->update) return false;
    return workspace::openURL(lastResult_->update->downloadPage.absoluteString());
}

void SoftwareUpdater::performCheck(UpdateCheckKind kind) {
    if (!canCheckForUpdates()) return;
    try {
        delegate_.mayPerformUpdateCheck(kind);
    } catch (const UpdaterError& refusal) {
        // Not the application's error: the check simply waits for the next turn.
        logger_.info(refusal.what());
        return;
    }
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
    lastResult_ = resultOf(kind, answer);
    logger_.info(lastResult_->message);
    setChecking(false);
    if (kind == UpdateCheckKind::userInitiated || lastResult_->update) emit updateCheckFinished(*lastResult_);
}

UpdateCheckResult SoftwareUpdater::resultOf(UpdateCheckKind kind, const net::DataTaskResult& answer) const {
    UpdateCheckResult result;
    result.kind = kind;
    if (answer.error) {
        result.message = failureMessage(std::string("The update server could not be reached: ") + answer.error->what());
        return result;
    }
    if (answer.response->statusCode / 100 != 2) {
        result.message =
            failureMessage("The update server answered HTTP " + std::to_string(answer.response->statusCode) + ".");
        return result;
    }
    std::optional<UpdateFeedEntry> feed;
    try {
        feed = parseUpdateFeed(answer.data);
    } catch (const UpdaterError& error) {
        result.message = failureMessage(error.what());
        return result;
    }
    const auto current = UpdateVersion::parse(configuration_.currentVersion);
    if (current && *UpdateVersion::parse(feed->version) <= *current) {
        result.outcome = UpdateCheckResult::Outcome::upToDate;
        result.message = "Glimsora " + configuration_.currentVersion + " is up to date.";
        return result;
    }
    result.outcome = UpdateCheckResult::Outcome::updateAvailable;
    result.message = "Glimsora " + feed->version + " is available (you have " + configuration_.currentVersion + ").";
    result.update = std::move(feed);
    return result;
}

void SoftwareUpdater::setChecking(bool checking) {
    if (checking_ == checking) return;
    checking_ = checking;
    emit canCheckForUpdatesChanged();
}

} // namespace glimsora
