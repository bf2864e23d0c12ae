#pragma once

#include "Glimsora/Desktop/Shell/InstanceLock.hpp"
#include "Glimsora/Desktop/Shell/SingleInstance.hpp"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QMessageBox;
class QWidget;

namespace glimsora {

// How a start of Glimsora waits for the one that runs: each hand-over runs off the calling
// thread while that thread's events go on, and once the start has waited `noticeAfter` in all,
// a window says so until the start is over (only on the application's thread of a program with
// windows: a start has nothing else to show, and Glimsora has not answered yet).
//
// Past its deadline such a start gives up: a box says why, and the start waits on, on the same
// connection, until Glimsora answers (the box goes and the start is over) or the user closes the
// box. Of the starts that wait at one time only one shows these windows: the one that holds the
// lock `speakerLock` when its notice is due. The others wait in silence and, past their own
// deadline, wait on for as long as a start shows its box: they end with it when the user closes
// it, and when it went otherwise (its start was taken, or killed), one of them speaks instead.
class StartWait {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds defaultNoticeAfter{1000};

    explicit StartWait(std::filesystem::path speakerLock, std::chrono::milliseconds noticeAfter = defaultNoticeAfter);
    ~StartWait();
    StartWait(const StartWait&) = delete;
    StartWait& operator=(const StartWait&) = delete;

    // SingleInstance::forwardToRunningInstance until `deadline`. A running one that is then silent
    // or still quitting makes the start give up, with `whyGivenUp` of that answer in its box, and
    // wait on until it answers or the box is closed (the answer is then the one at the close).
    SingleInstance::HandOver handOver(const QString& socketPath, const QStringList& arguments, Clock::time_point deadline,
                                      const std::function<QString(SingleInstance::HandOver)>& whyGivenUp);
    // Lets `duration` pass.
    void pause(std::chrono::milliseconds duration);

    // Whether the start has given up: its box, or another start's, has said why.
    bool gaveUp() const { return gaveUp_; }
    // Whether the box that said so has been closed since.
    bool dismissed() const { return dismissal_.stop_requested(); }

private:
    bool speaks();
    void showNotice();
    void giveUp(const QString& reason);
    void showBox();
    void takeOverFromOtherBox();

    std::filesystem::path speakerLock_;
    std::chrono::milliseconds noticeAfter_;
    // When this start began, to tell a box that the user closed meanwhile (which marks the lock's
    // file) from one closed before.
    std::filesystem::file_time_type began_ = std::filesystem::file_time_type::clock::now();
    QString reason_;
    std::optional<InstanceLock> speaking_;
    QTimer noticeDue_;
    std::unique_ptr<QWidget> notice_;
    std::unique_ptr<QMessageBox> box_;
    // A start that shows no box looks, now and then, whether a start still does.
    QTimer otherBoxGone_;
    bool gaveUp_ = false;
    std::stop_source dismissal_;
};

// What the window says while a start waits.
inline const QString startWaitNoticeText = QStringLiteral("Glimsora is not answering; waiting…");

} // namespace glimsora
