// A later start of Glimsora: one while another quits waits for its end and then runs itself, and
// one with more than a hand-over carries says so and leaves the running one as it was.

#include "Glimsora/Desktop/Shell/InstanceStart.hpp"
#include "Glimsora/Desktop/Shell/SingleInstance.hpp"
#include "Glimsora/Desktop/Shell/StartWait.hpp"
#include "Glimsora/Desktop/Shell/tests/HandOverTestSupport.hpp"
#include "Glimsora/Desktop/Shell/tests/SilentInstanceProcess.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"
#include "Platform/LocalSocket/ListeningSocket.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace glimsora;
using glimsora::testing::SilentInstanceProcess;
using namespace std::chrono_literals;
using HandOver = SingleInstance::HandOver;

namespace glimsora {

inline void PrintTo(InstanceStart::Kind kind, std::ostream* out) {
    constexpr const char* names[] = {"run", "handedOver", "refused"};
    *out << names[static_cast<int>(kind)];
}

} // namespace glimsora

namespace {

const QStringList signInLink{"glimsora://auth?token=secret&state=s"};

// Listens at a path as a Glimsora that is quitting: it tells every start so and keeps the
// connection until it ends, `endsAfter` after it began, or earlier with the object.
class QuittingInstance {
public:
    QuittingInstance(const QString& path, std::chrono::milliseconds endsAfter)
        : listener_(std::make_unique<localsocket::ListeningSocket>(path.toStdString())),
          serving_([this, end = std::chrono::steady_clock::now() + endsAfter] { serve(end); }) {}
    ~QuittingInstance() {
        stop_ = true;
        serving_.join();
    }
    QuittingInstance(const QuittingInstance&) = delete;
    QuittingInstance& operator=(const QuittingInstance&) = delete;

private:
    void serve(std::chrono::steady_clock::time_point end) {
        std::vector<int> held;
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            pollfd waiting{listener_->descriptor(), POLLIN, 0};
            if (::poll(&waiting, 1, 20) != 1) continue;
            const int connection = ::accept4(listener_->descriptor(), nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            [[maybe_unused]] const ssize_t written = ::send(connection, "quitting\n", 9, MSG_NOSIGNAL);
            held.push_back(connection);
        }
        // As the process ends: the socket goes, then every connection closes.
        listener_.reset();
        for (const int connection : held) ::close(connection);
    }

    std::unique_ptr<localsocket::ListeningSocket> listener_;
    std::atomic<bool> stop_ = false;
    std::thread serving_;
};

// The start ended as `kind`: running, it listens at `path`; refused, its reason says `said`.
void expectStart(const InstanceStart& start, InstanceStart::Kind kind, const QString& path, const char* said) {
    EXPECT_EQ(start.kind, kind) << start.refusal.toStdString();
    if (kind == InstanceStart::Kind::run) {
        EXPECT_EQ(glimsora::testing::handOverWhileServing(path, {"--login-item"}), HandOver::taken)
            << "it does not listen";
    } else {
        EXPECT_TRUE(start.refusal.contains(said)) << start.refusal.toStdString();
    }
}

// Whether the box of a start that gave up is on screen.
QMessageBox* givenUpBox() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) return box;
    }
    return nullptr;
}

// Closes the box of a start that gave up once it shows, as the user's OK does, for as long as it
// lives.
class UserClosingTheBox {
public:
    UserClosingTheBox() {
        looks_.callOnTimeout([] {
            if (QMessageBox* box = givenUpBox()) box->accept();
        });
        looks_.start(100ms);
    }

private:
    QTimer looks_;
};

TEST(SingleInstanceAppFaults, AnInstanceThatIsQuittingTakesNoStartAndHoldsItUntilItEnds) {
    QTemporaryDir folder;
    const QString path = folder.filePath("glimsora/app.sock");
    // Silent connections are closed quickly; a start waiting for the end is not.
    auto running = std::make_unique<SingleInstance>(path, nullptr, 100ms);
    ASSERT_EQ(running->listen(), SingleInstance::Listening::started);
    QSignalSpy received(running.get(), &SingleInstance::argumentsReceived);
    // Quit: the event loop ends, and the quit's last save and upload run events for a while.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();

    auto handedOver = std::async(std::launch::async, [&] {
        return SingleInstance::forwardToRunningInstance(path, signInLink);
    });
    QTest::qWait(500);
    const bool answeredBeforeTheEnd = handedOver.wait_for(0s) == std::future_status::ready;
    running.reset();
    EXPECT_FALSE(answeredBeforeTheEnd);
    EXPECT_EQ(handedOver.get(), HandOver::runningOneEnded);
    EXPECT_EQ(received.count(), 0) << "the quitting instance took the sign-in link";
}

TEST(SingleInstanceAppFaults, AStartWaitsForAQuittingInstanceToEndAndThenRunsItself) {
    struct Case {
        const char* name;
        std::chrono::milliseconds endsAfter;
        std::chrono::milliseconds wait;
        InstanceStart::Kind kind;
    };
    for (const Case& test : {Case{"it ends within the wait", 300ms, 30s, InstanceStart::Kind::run},
                             Case{"it does not", 60s, 300ms, InstanceStart::Kind::refused}}) {
        SCOPED_TRACE(test.name);
        QTemporaryDir folder;
        const QString path = folder.filePath("glimsora/app.sock");
        std::optional<QuittingInstance> quitting(std::in_place, path, test.endsAfter);
        UserClosingTheBox user;
        SingleInstance instance(path);
        const InstanceStart start = startSingleInstance(instance, signInLink, test.wait);
        quitting.reset();
        expectStart(start, test.kind, path, "still quitting");
        EXPECT_EQ(start.told, test.kind == InstanceStart::Kind::refused) << "its box said why";
    }
}

TEST(SingleInstanceAppFaults, AStartWaitsForAGlimsoraThatCannotAnswerAndThenRunsItself) {
    struct Case {
        const char* name;
        bool stopped;
        // When the silent one ends, after the start began, and how long the start waits.
        std::chrono::milliseconds endsAfter;
        std::chrono::milliseconds wait;
        InstanceStart::Kind kind;
    };
    const Case cases[] = {
        {"stopped, and ended 4 s later", true, 4s, 30s, InstanceStart::Kind::run},
        {"tearing down for 4 s", false, 4s, 30s, InstanceStart::Kind::run},
        {"stopped beyond the wait", true, 60s, 1s, InstanceStart::Kind::refused},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QTemporaryDir folder;
        const QString path = folder.filePath("glimsora/app.sock");
        SilentInstanceProcess silent(path, test.stopped);
        ASSERT_TRUE(silent.listening());
        std::promise<void> started;
        auto ender = std::async(std::launch::async, [&, done = started.get_future()] {
            done.wait_for(test.endsAfter);
            silent.end();
        });
        UserClosingTheBox user;
        SingleInstance instance(path);
        const InstanceStart start = startSingleInstance(instance, signInLink, test.wait);
        started.set_value();
        ender.get();
        expectStart(start, test.kind, path, "does not answer");
        EXPECT_EQ(start.told, test.kind == InstanceStart::Kind::refused) << "its box said why";
    }
}

// Whether a window on screen says that the start waits.
bool waitNoticeShown() {
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        for (const QLabel* label : window->findChildren<QLabel*>()) {
            if (window->isVisible() && label->isVisible() && label->text() == startWaitNoticeText) return true;
        }
    }
    return false;
}

TEST(SingleInstanceAppFaults, AStartWaitingForAGlimsoraThatCannotAnswerSaysSoAfterAMoment) {
    QTemporaryDir folder;
    const QString path = folder.filePath("glimsora/app.sock");
    SilentInstanceProcess frozen(path, /*stopped=*/true);
    ASSERT_TRUE(frozen.listening());
    std::optional<bool> shownAtOnce, shownAfterAMoment;
    // What the screen shows while the start waits; the looks end with the test.
    QObject looks;
    QTimer::singleShot(300ms, &looks, [&] { shownAtOnce = waitNoticeShown(); });
    QTimer::singleShot(StartWait::defaultNoticeAfter + 1500ms, &looks, [&] {
        shownAfterAMoment = waitNoticeShown();
        frozen.end();
    });
    SingleInstance instance(path);
    const InstanceStart start = startSingleInstance(instance, signInLink, 10s);
    expectStart(start, InstanceStart::Kind::run, path, "");
    EXPECT_EQ(shownAtOnce, std::optional(false)) << "a start that is answered at once has nothing to say";
    EXPECT_EQ(shownAfterAMoment, std::optional(true)) << "the start showed nothing while it waited";
    EXPECT_FALSE(waitNoticeShown()) << "the notice stayed after the wait";
}

// Past its wait the start gives up and says so in a box; the Glimsora that answers after all
// takes it, and the box goes with the start.
TEST(SingleInstanceAppFaults, AStartThatGaveUpOnAFrozenGlimsoraEndsWhenItAnswersAfterAll) {
    QTemporaryDir folder;
    const QString path = folder.filePath("glimsora/app.sock");
    SilentInstanceProcess frozen(path, /*stopped=*/true, /*answersOnceGoing=*/true);
    ASSERT_TRUE(frozen.listening());
    std::optional<QString> saidWhenItGaveUp;
    QObject looks;
    QTimer::singleShot(2s, &looks, [&] {
        if (const QMessageBox* box = givenUpBox()) saidWhenItGaveUp = box->text();
        frozen.thaw();
    });
    SingleInstance instance(path);
    const InstanceStart start = startSingleInstance(instance, signInLink, 1s);
    EXPECT_EQ(start.kind, InstanceStart::Kind::handedOver) << start.refusal.toStdString();
    ASSERT_TRUE(saidWhenItGaveUp.has_value()) << "no box said that the start gave up";
    EXPECT_TRUE(saidWhenItGaveUp->contains("does not answer")) << saidWhenItGaveUp->toStdString();
    EXPECT_EQ(givenUpBox(), nullptr) << "the box stayed after the start";
}

// The box that says why a start gave up says too what the start still does, as it then does it, and
// no more that the user has to start Glimsora again.
TEST(SingleInstanceAppFaults, TheBoxOfAStartThatWaitsOnSaysWhatTheStartWillStillDo) {
    struct Case {
        const char* name;
        bool quitting;
        // What the box says besides why it waits, and what then becomes of the start.
        QStringList says;
        InstanceStart::Kind kind;
    };
    const Case cases[] = {
        {"a frozen Glimsora, which answers after all", false,
         {"does not answer", "goes on waiting", "takes it when it answers", "starts once that one has ended",
          "OK ends this start"},
         InstanceStart::Kind::handedOver},
        {"a Glimsora that ends its quitting after all", true,
         {"still quitting", "goes on waiting", "starts once that one has ended", "OK ends this start"},
         InstanceStart::Kind::run},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QTemporaryDir folder;
        const QString path = folder.filePath("glimsora/app.sock");
        std::optional<SilentInstanceProcess> frozen;
        std::optional<QuittingInstance> quitting;
        if (test.quitting) {
            quitting.emplace(path, 1h);
        } else {
            frozen.emplace(path, /*stopped=*/true, /*answersOnceGoing=*/true);
            ASSERT_TRUE(frozen->listening());
        }
        // Once the box shows, the running one answers after all, or ends its quitting.
        const auto goOn = [&] {
            if (frozen) frozen->thaw();
            quitting.reset();
        };
        std::optional<QString> said;
        QTimer looks;
        looks.callOnTimeout([&] {
            if (const QMessageBox* box = givenUpBox(); box && !said) {
                said = box->text();
                goOn();
            }
        });
        looks.start(50ms);
        // Only a start that never gave up is still there by then.
        QTimer noBox;
        noBox.setSingleShot(true);
        noBox.callOnTimeout(goOn);
        noBox.start(60s);
        SingleInstance instance(path);
        const InstanceStart start = startSingleInstance(instance, signInLink, 1s);
        ASSERT_TRUE(said.has_value()) << "no box said that the start waits";
        for (const QString& words : test.says) {
            EXPECT_TRUE(said->contains(words)) << "no \"" << words.toStdString() << "\" in: " << said->toStdString();
        }
        EXPECT_FALSE(said->contains("again")) << "it sends the user to start again: " << said->toStdString();
        EXPECT_EQ(start.kind, test.kind) << start.refusal.toStdString();
        EXPECT_EQ(givenUpBox(), nullptr) << "the box stayed after the start";
    }
}

TEST(SingleInstanceAppFaults, APersonsStartsASecondApartWhileGlimsoraIsFrozenAreAllTakenWhenItAnswersAgain) {
    glimsora::testing::ListeningInstance running;
    ASSERT_TRUE(running.listening);
    // More than the few that the running one takes at once.
    constexpr int starts = 5;
    std::vector<std::future<InstanceStart>> later;
    for (int made = 0; made < starts; ++made) {
        later.push_back(std::async(std::launch::async, [&running] {
            SingleInstance instance(running.path);
            return startSingleInstance(instance, signInLink);
        }));
        // Frozen: this thread, the running one's, handles nothing meanwhile.
        std::this_thread::sleep_for(1s);
    }
    for (std::future<InstanceStart>& start : later) {
        while (start.wait_for(5ms) != std::future_status::ready) QApplication::processEvents();
        const InstanceStart result = start.get();
        EXPECT_EQ(result.kind, InstanceStart::Kind::handedOver) << result.refusal.toStdString();
    }
    QApplication::processEvents();
    EXPECT_EQ(running.received.count(), starts);
}

TEST(SingleInstanceAppFaults, AStartBeyondWhatAHandOverCarriesSaysWhyAndTheRunningOneStaysAsItWas) {
    const auto link = [](int kibibytes) {
        return QStringLiteral("glimsora://auth?token=%1&state=s").arg(QString(kibibytes * 1024, 'a'));
    };
    struct Case {
        const char* name;
        QStringList arguments;
        const char* said;
    };
    const Case cases[] = {
        {"a link over 64 KiB", {link(70)}, "this link: it is 71 KiB long"},
        {"nine links", QStringList(9, link(1)), "the 9 arguments"},
        {"five links of 15 KiB", QStringList(5, link(15)), "together they are 76 KiB long"},
    };
    glimsora::testing::ListeningInstance running;
    ASSERT_TRUE(running.listening);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SingleInstance later(running.path);
        const InstanceStart start = startSingleInstance(later, test.arguments);
        EXPECT_EQ(start.kind, InstanceStart::Kind::refused);
        EXPECT_TRUE(start.refusal.contains(test.said)) << start.refusal.toStdString();
        QApplication::processEvents();
        EXPECT_EQ(running.received.count(), 0);
    }
    EXPECT_EQ(glimsora::testing::handOverWhileServing(running.path, signInLink), HandOver::taken)
        << "it stopped listening";
}

} // namespace
