#pragma once

#include "Glimsora/Desktop/Shell/SingleInstance.hpp"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>

class QWidget;

namespace glimsora {

// How a start of Glimsora waits for the one that runs: each hand-over runs off the calling
// thread while that thread's events go on, and once the start has waited `noticeAfter` in all,
// a window says so until the start is over (only on the application's thread of a program with
// windows: a start has nothing else to show, and Glimsora has not answered yet).
class StartWait {
public:
    static constexpr std::chrono::milliseconds defaultNoticeAfter{1000};

    explicit StartWait(std::chrono::milliseconds noticeAfter = defaultNoticeAfter);
    ~StartWait();
    StartWait(const StartWait&) = delete;
    StartWait& operator=(const StartWait&) = delete;

    // SingleInstance::forwardToRunningInstance, waited for.
    SingleInstance::HandOver handOver(const QString& socketPath, const QStringList& arguments,
                                      std::chrono::milliseconds wait);
    // Lets `duration` pass.
    void pause(std::chrono::milliseconds duration);

private:
    void showNotice();

    QTimer noticeDue_;
    std::unique_ptr<QWidget> notice_;
};

// What the window says while a start waits.
inline const QString startWaitNoticeText = QStringLiteral("Glimsora is not answering; waiting…");

} // namespace glimsora
