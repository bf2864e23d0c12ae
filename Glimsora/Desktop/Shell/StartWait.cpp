#include "Glimsora/Desktop/Shell/StartWait.hpp"

#include "Glimsora/Desktop/Notices/AuxiliaryWidgets.hpp"
#include "Glimsora/Desktop/Shell/HandOverCall.hpp"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QThread>

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

namespace glimsora {

namespace {

using HandOver = SingleInstance::HandOver;

// Whether this is the thread of an application with windows.
bool onApplicationThread() {
    const auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    return application && QThread::currentThread() == application->thread();
}

// How long a start that gave up waits on for the answer at most, its box on the screen.
constexpr std::chrono::hours waitOnLimit{24};
// How often a start that shows no box looks whether another start still shows one.
constexpr std::chrono::milliseconds boxLook{250};

// The answers of a running one that may still answer later.
bool mayAnswerLater(HandOver answer) {
    return answer == HandOver::runningOneSilent || answer == HandOver::runningOneStillQuitting;
}

} // namespace

StartWait::StartWait(std::filesystem::path speakerLock, std::chrono::milliseconds noticeAfter)
    : speakerLock_(std::move(speakerLock)), noticeAfter_(noticeAfter) {
    if (!onApplicationThread()) return;
    noticeDue_.setSingleShot(true);
    QObject::connect(&noticeDue_, &QTimer::timeout, [this] { showNotice(); });
    noticeDue_.start(noticeAfter);
    otherBoxGone_.setInterval(boxLook);
    QObject::connect(&otherBoxGone_, &QTimer::timeout, [this] { takeOverFromOtherBox(); });
}

StartWait::~StartWait() = default;

SingleInstance::HandOver StartWait::handOver(const QString& socketPath, const QStringList& arguments,
                                             Clock::time_point deadline,
                                             const std::function<QString(HandOver)>& whyGivenUp) {
    const bool waitsOn = onApplicationThread();
    const bool gaveUpBefore = gaveUp_;
    const auto untilDeadline = std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()),
                                        std::chrono::milliseconds(0));
    QEventLoop loop;
    HandOver answer = HandOver::notTaken;
    std::thread worker([&, dismissed = dismissal_.get_token()] {
        HandOverCall call(socketPath, arguments);
        answer = gaveUpBefore ? call.await(waitOnLimit, dismissed) : call.await(untilDeadline);
        if (waitsOn && !gaveUpBefore && mayAnswerLater(answer)) {
            QMetaObject::invokeMethod(&loop, [this, reason = whyGivenUp(answer)] { giveUp(reason); },
                                      Qt::QueuedConnection);
            answer = call.await(waitOnLimit, dismissed);
        }
        // Delivered once the loop runs, however soon the hand-over ends.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return answer;
}

void StartWait::pause(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Whether this start holds the lock of the start that shows the windows, taking it when it is free.
// A start that cannot tell shows them.
bool StartWait::speaks() {
    try {
        if (!speaking_) speaking_ = InstanceLock::take(speakerLock_);
        return speaking_.has_value();
    } catch (const std::system_error&) {
        return true;
    }
}

void StartWait::showNotice() {
    if (!speaks()) return;
    notice_ = std::make_unique<QWidget>();
    notice_->setWindowTitle(QStringLiteral("Glimsora"));
    auto* row = new QHBoxLayout(notice_.get());
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(10);
    row->addWidget(new widgets::Spinner);
    auto* text = new QLabel(startWaitNoticeText);
    text->setObjectName(QStringLiteral("startWaitNotice"));
    row->addWidget(text);
    notice_->show();
}

void StartWait::giveUp(const QString& reason) {
    gaveUp_ = true;
    reason_ = reason;
    noticeDue_.stop();
    notice_.reset();
    if (speaks()) {
        showBox();
    } else {
        otherBoxGone_.start();
    }
}

void StartWait::showBox() {
    // A warning, not an error: the start still goes on.
    box_ = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Glimsora"), reason_, QMessageBox::Ok);
    QObject::connect(box_.get(), &QMessageBox::finished, [this] {
        std::error_code unmarked;
        std::filesystem::last_write_time(speakerLock_, std::filesystem::file_time_type::clock::now(), unmarked);
        dismissal_.request_stop();
    });
    box_->show();
}

void StartWait::takeOverFromOtherBox() {
    if (!speaks()) return;
    otherBoxGone_.stop();
    std::error_code unread;
    if (std::filesystem::last_write_time(speakerLock_, unread) > began_) {
        dismissal_.request_stop();
        return;
    }
    // Its start was taken, and this one will be in a moment, or it was killed: past that moment
    // this start says why it waits.
    noticeDue_.disconnect();
    QObject::connect(&noticeDue_, &QTimer::timeout, [this] { showBox(); });
    noticeDue_.start(noticeAfter_);
}

} // namespace glimsora
