// The single-instance socket against listeners that are not ours, idle peers and a process out of
// descriptors.

#include "Glimsora/Desktop/Shell/HandOverMessage.hpp"
#include "Glimsora/Desktop/Shell/SingleInstance.hpp"
#include "Glimsora/Desktop/Shell/tests/HandOverTestSupport.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/LogTiming.hpp"
#include "Platform/LocalSocket/tests/DescriptorShortage.hpp"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace glimsora;
using glimsora::testing::answerWhileServing;
using glimsora::testing::handOverWhileServing;
using HandOver = SingleInstance::HandOver;
using namespace std::chrono_literals;
using localsocket::testing::DescriptorHoard;
using localsocket::testing::LoweredDescriptorLimit;
using localsocket::testing::nextDescriptor;

namespace {

sockaddr_un addressOf(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.toLocal8Bit().constData(), sizeof address.sun_path - 1);
    return address;
}

// A socket bound at `path`, listening unless the caller listens later (as another user).
int boundSocket(const QString& path, bool listening = true) {
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (listening && ::listen(descriptor, 4) != 0)) {
        ADD_FAILURE() << "cannot listen at " << path.toStdString();
    }
    return descriptor;
}

// Connects to `path` without a word, never waiting for the listener (which may run on this very
// thread); nothing when nobody listens or its queue is full.
std::optional<int> silentConnection(const QString& path) {
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0) return std::nullopt;
    const sockaddr_un address = addressOf(path);
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return std::nullopt;
    }
    return descriptor;
}

// Bytes a listener got from whoever connected to it within `timeout` (nobody: 0).
ssize_t bytesReceivedBy(int listener, int timeoutMilliseconds = 0) {
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, timeoutMilliseconds) != 1) return 0;
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return 0;
    pollfd readable{connection, POLLIN, 0};
    char buffer[4096];
    const ssize_t received = ::poll(&readable, 1, timeoutMilliseconds) == 1 ? ::recv(connection, buffer, sizeof buffer, 0) : 0;
    ::close(connection);
    return std::max<ssize_t>(received, 0);
}

bool closedByPeer(int descriptor) {
    pollfd waiting{descriptor, POLLIN, 0};
    char byte = 0;
    return ::poll(&waiting, 1, 0) == 1 && ::recv(descriptor, &byte, 1, MSG_DONTWAIT) <= 0;
}

// Lets the instance take what came and drop the connections it closed.
void settle() {
    for (int turn = 0; turn < 10; ++turn) QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

const QStringList signInLink{"glimsora://auth?token=secret&state=s"};

TEST(SingleInstancePeerFault, NothingIsHandedToAListenerInAFolderThatIsNotOurAlone) {
    QTemporaryDir root;
    struct Case {
        const char* name;
        QString folder;
    };
    QDir(root.path()).mkpath("shared");
    QFile::setPermissions(root.filePath("shared"), QFileDevice::Permissions(0x7777));
    QDir(root.path()).mkpath("private");
    QFile::link(root.filePath("private"), root.filePath("linked"));
    for (const Case& test : {Case{"a folder others may enter", root.filePath("shared")},
                             Case{"a link to a folder of ours", root.filePath("linked")}}) {
        SCOPED_TRACE(test.name);
        const QString path = test.folder + "/app.sock";
        const int listener = boundSocket(path);
        EXPECT_EQ(SingleInstance::forwardToRunningInstance(path, signInLink, 500ms), HandOver::notTaken);
        EXPECT_EQ(bytesReceivedBy(listener), 0) << "the sign-in link went to whoever listens there";
        ::close(listener);
        QFile::remove(path);
    }
}

// A message is taken whole or not at all: a program that sends thousands of links at once makes
// the app open, and log, none of them.
TEST(SingleInstancePeerFault, AMessageBeyondWhatAStartCarriesIsRefusedWhole) {
    const auto links = [](int count, int length) {
        QStringList list;
        for (int index = 0; index < count; ++index) {
            const QString link = QStringLiteral("glimsora://auth?token=t%1&state=s").arg(index);
            list.append(link + QString(std::max<int>(0, length - int(link.size())), 'x'));
        }
        return list;
    };
    struct Case {
        const char* name;
        QStringList arguments;
        bool taken;
    };
    const Case cases[] = {
        {"1,500 sign-in links in 62 KB", links(1500, 38), false},
        {"nine arguments", links(9, 40), false},
        {"a link of 17 KiB", links(1, 17 * 1024), false},
        {"eight links of 2 KiB", links(8, 2048), true},
    };
    glimsora::testing::ListeningInstance running;
    ASSERT_TRUE(running.listening);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QByteArray message =
            QJsonDocument(QJsonArray::fromStringList(test.arguments)).toJson(QJsonDocument::Compact) + '\n';
        ASSERT_LE(message.size(), 64 * 1024) << "within the size of a message";
        running.received.clear();
        EXPECT_EQ(answerWhileServing(running.path, message), test.taken ? QByteArray("ok\n") : QByteArray());
        ASSERT_EQ(running.received.count(), test.taken ? 1 : 0);
        if (test.taken) {
            EXPECT_EQ(running.received.at(0).at(0).toStringList(), test.arguments);
        }
    }
}

// What the listener answered on `connection`, within a few seconds; empty when it said nothing.
std::string answerOn(int connection) {
    pollfd waiting{connection, POLLIN, 0};
    char answer[64];
    const ssize_t received = ::poll(&waiting, 1, 5000) == 1 ? ::recv(connection, answer, sizeof answer, 0) : 0;
    return std::string(answer, std::size_t(std::max<ssize_t>(received, 0)));
}

// A program that starts Glimsora in a loop: beyond a person's pace its starts are answered at once,
// unread, none of their arguments reaches the app, and the log tells the spell once.
TEST(SingleInstancePeerFault, StartsBeyondAPersonsPaceAreTurnedAwayUnread) {
    std::vector<std::string> lines;
    foundation::Logger::setSink([&](const foundation::LogRecord& record) { lines.push_back(record.message); });
    QTemporaryDir folder;
    const QString path = folder.filePath("glimsora/app.sock");
    SingleInstance running(path, nullptr, 5s, {}, {.burst = 3, .interval = 1h});
    ASSERT_EQ(running.listen(), SingleInstance::Listening::started);
    QSignalSpy received(&running, &SingleInstance::argumentsReceived);
    // Ten starts, each with its message sent, waiting together to be taken.
    std::vector<int> starts;
    const QByteArray message = encodeHandOver({"glimsora://auth?token=t&state=s"});
    for (int start = 0; start < 10; ++start) {
        const auto connection = silentConnection(path);
        ASSERT_TRUE(connection);
        starts.push_back(*connection);
        ASSERT_EQ(::send(*connection, message.data(), std::size_t(message.size()), MSG_NOSIGNAL), message.size());
    }
    // Those it takes are answered as they are read.
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.count() >= 3; }, 5000));
    settle();
    std::map<std::string, int> answers;
    for (const int connection : starts) {
        ++answers[answerOn(connection)];
        ::close(connection);
    }
    EXPECT_EQ(answers, (std::map<std::string, int>{{"busy\n", 7}, {"ok\n", 3}}));
    EXPECT_EQ(received.count(), 3);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("faster than a person") != std::string::npos; }),
              1);
    foundation::Logger::setSink({});
}

TEST(SingleInstancePeerFault, NothingIsHandedToAListenerOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "listening as another user needs root";
    QTemporaryDir folder;
    const QString path = folder.filePath("app.sock");
    // Bound here, in our own folder; listening, and so answering, as user nobody.
    const int socket = boundSocket(path, false);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setuid(65534) != 0 || ::listen(socket, 4) != 0) _exit(2);
        const char ready = 1;
        [[maybe_unused]] ssize_t written = ::write(report[1], &ready, 1);
        const ssize_t received = bytesReceivedBy(socket, 5000);
        written = ::write(report[1], &received, sizeof received);
        _exit(0);
    }
    char ready = 0;
    ASSERT_EQ(::read(report[0], &ready, 1), 1);
    EXPECT_EQ(SingleInstance::forwardToRunningInstance(path, signInLink, 500ms), HandOver::notTaken);
    ssize_t received = -1;
    ASSERT_EQ(::read(report[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(received, 0) << "the sign-in link went to another user";
    ::close(socket);
    ::close(report[0]);
    ::close(report[1]);
}

TEST(SingleInstancePeerFault, AConnectionThatSaysNothingIsClosed) {
    QTemporaryDir folder;
    const QString path = folder.filePath("glimsora/app.sock");
    SingleInstance running(path, nullptr, 200ms);
    ASSERT_EQ(running.listen(), SingleInstance::Listening::started);
    const auto idle = silentConnection(path);
    ASSERT_TRUE(idle);
    EXPECT_TRUE(QTest::qWaitFor([&] { return closedByPeer(*idle); }, 10000));
    ::close(*idle);
}

// As in a session that has run a while: a start taken, and a log line that waited for its time,
// as a spell of refusals does. (The sanitizers' checks of the calls made for them then need no
// descriptor of their own while none is left.)
void runAWhile(const QString& path) {
    ASSERT_EQ(handOverWhileServing(path, {"--login-item"}), HandOver::taken);
    // Waited for: the timer's thread must have started before descriptors run out, and must have
    // let go of its copy of the promise, so that the promise ends here: the sanitizers check the
    // end of its state through its vtable, and that check needs a descriptor.
    auto ran = std::make_shared<std::promise<void>>();
    auto timerRan = ran->get_future();
    foundation::LogTiming::runOnLogTimer(foundation::LogTiming::Clock::now(), [ran] { ran->set_value(); });
    ASSERT_EQ(timerRan.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.use_count() == 1; }, 60000));
}

TEST(SingleInstancePeerFault, TheListenerOutlivesRunningOutOfDescriptors) {
    QTemporaryDir folder;
    const QString path = folder.filePath("glimsora/app.sock");
    SingleInstance running(path);
    ASSERT_EQ(running.listen(), SingleInstance::Listening::started);
    QSignalSpy received(&running, &SingleInstance::argumentsReceived);
    ASSERT_NO_FATAL_FAILURE(runAWhile(path));

    {
        // Every descriptor taken but one, which the connection takes: none is left to accept it.
        const LoweredDescriptorLimit limit(nextDescriptor() + 16);
        std::optional<int> connection;
        {
            const DescriptorHoard hoard(1);
            connection = silentConnection(path);
            ASSERT_TRUE(connection);
            for (int turn = 0; turn < 10; ++turn) QApplication::processEvents();
        }
        ::close(*connection);
    }

    EXPECT_EQ(handOverWhileServing(path, signInLink), HandOver::taken) << "the instance stopped listening";
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 2; }, 5000));
    EXPECT_EQ(received.at(1).at(0).toStringList(), signInLink);
}

TEST(SingleInstancePeerFault, ConnectionsThatCloseWhileOutOfDescriptorsNeitherEndThePauseNorLogAgain) {
    std::vector<std::string> lines;
    foundation::Logger::setSink([&](const foundation::LogRecord& record) { lines.push_back(record.message); });
    const auto refusals = [&] {
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.find("could not accept") != std::string::npos; });
    };
    QTemporaryDir folder;
    const QString path = folder.filePath("glimsora/app.sock");
    SingleInstance running(path, nullptr, 24h, {.length = 24h, .episodeCalm = 24h});
    ASSERT_EQ(running.listen(), SingleInstance::Listening::started);
    ASSERT_NO_FATAL_FAILURE(runAWhile(path));
    // A connection of the loop, taken while descriptors were plenty; sockets for the next ones.
    const auto held = silentConnection(path);
    ASSERT_TRUE(held);
    settle();
    std::vector<int> prepared;
    for (int index = 0; index < 3; ++index) prepared.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = addressOf(path);
    const auto connectPrepared = [&](int descriptor) {
        return ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    };
    // Checked once descriptors are back, so that a failure can be reported.
    long refusedFirst = 0;
    long connected = 0;
    {
        const LoweredDescriptorLimit limit(nextDescriptor() + 16);
        const DescriptorHoard hoard;
        connected += connectPrepared(prepared[0]);
        settle();
        refusedFirst = refusals();

        // The loop's connection closes and frees its descriptor; more of the loop's connections come.
        ::close(*held);
        settle();
        for (std::size_t index = 1; index < prepared.size(); ++index) {
            connected += connectPrepared(prepared[index]);
            settle();
        }
    }
    EXPECT_EQ(connected, static_cast<long>(prepared.size()));
    EXPECT_EQ(refusedFirst, 1);
    EXPECT_EQ(refusals(), 1);
    for (const int descriptor : prepared) ::close(descriptor);
    foundation::Logger::setSink({});
}

} // namespace
