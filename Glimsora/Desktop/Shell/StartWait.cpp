#include "Glimsora/Desktop/Shell/StartWait.hpp"

#include "Glimsora/Desktop/Notices/AuxiliaryWidgets.hpp"

#include <QApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QThread>

#include <thread>

namespace glimsora {

namespace {

// Whether this is the thread of an application with windows.
bool onApplicationThread() {
    const auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    return application && QThread::currentThread() == application->thread();
}

} // namespace

StartWait::StartWait(std::chrono::milliseconds noticeAfter) {
    if (!onApplicationThread()) return;
    noticeDue_.setSingleShot(true);
    QObject::connect(&noticeDue_, &QTimer::timeout, [this] { showNotice(); });
    noticeDue_.start(noticeAfter);
}

StartWait::~StartWait() = default;

SingleInstance::HandOver StartWait::handOver(const QString& socketPath, const QStringList& arguments,
                                             std::chrono::milliseconds wait) {
    QEventLoop loop;
    SingleInstance::HandOver answer = SingleInstance::HandOver::notTaken;
    std::thread worker([&] {
        answer = SingleInstance::forwardToRunningInstance(socketPath, arguments, wait);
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

void StartWait::showNotice() {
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

} // namespace glimsora
