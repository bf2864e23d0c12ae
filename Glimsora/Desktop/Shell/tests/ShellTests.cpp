/*
 * Tests for the shell's startup pieces. They cover reading the command line into a login flag and
 * links, and closing main windows after a login start. They cover the single-instance socket,
 * through which a later start hands its arguments to the running one. They also cover the desktop
 * entry and icon installed for glimsora links, and the main window's size and menu actions. Each
 * socket test puts its socket under its own QTemporaryDir, so tests never share a path.
 */
#include "Glimsora/Desktop/Shell/DesktopEntries.hpp"
#include "Glimsora/Desktop/Shell/LaunchOptions.hpp"
#include "Glimsora/Desktop/Shell/MainWindow.hpp"
#include "Glimsora/Desktop/Shell/SingleInstance.hpp"
#include "Glimsora/Desktop/Shell/tests/HandOverTestSupport.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Workspace/DesktopEntry.hpp"

#include <QAction>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace glimsora;
using glimsora::testing::handOverWhileServing;
using HandOver = SingleInstance::HandOver;

TEST(LaunchOptionsTests, ReadsTheLoginFlagAndLinks) {
    struct Case {
        QStringList arguments;
        bool loginItem;
        QStringList urls;
    };
    // The last case keeps the flag and the link but drops "not a link", so only text read as a
    // glimsora link ends up in urls.
    const Case cases[] = {
        {{}, false, {}},
        {{"--login-item"}, true, {}},
        {{"glimsora://auth?token=abc&state=xyz"}, false, {"glimsora://auth?token=abc&state=xyz"}},
        {{"--login-item", "not a link", "glimsora://auth?token=1&state=2"}, true, {"glimsora://auth?token=1&state=2"}},
    };
    for (const Case& test : cases) {
        const LaunchOptions options = LaunchOptions::parse(test.arguments);
        EXPECT_EQ(options.loginItem, test.loginItem) << test.arguments.join(' ').toStdString();
        // urls is copied into a QStringList so it compares with the expected list element by
        // element, in order.
        EXPECT_EQ(QStringList(options.urls.begin(), options.urls.end()), test.urls);
    }
}

// The model decides which links it acts on, so it must get them as they were sent: Qt's reading
// of a link lower-cases its scheme and re-encodes its query.
TEST(LaunchLinkMends, LinksReachTheModelExactlyAsTheyCame) {
    // The cases are an upper-case scheme, a scheme without slashes, escaped raw bytes, and a
    // literal plus beside an escaped one. Qt's reading would change each of these, so each must
    // come back character for character.
    for (const QString link : {"GLIMSORA://auth?token=1&state=2", "Glimsora:auth?token=1&state=2",
                               "glimsora://auth?token=%FF%FE&state=2", "glimsora://auth?token=a%2Bb+c&state=2"}) {
        const LaunchOptions options = LaunchOptions::parse({link});
        ASSERT_EQ(options.urls.size(), 1u) << link.toStdString();
        EXPECT_EQ(options.urls.front(), link);
    }
}

// Windows named "main" and "main-compact" close, while "settings" stays open.
TEST(LaunchOptionsTests, ALoginStartClosesEveryMainWindowOneTurnLater) {
    QWidget main, secondMain, settings;
    main.setObjectName("main");
    secondMain.setObjectName("main-compact");
    settings.setObjectName("settings");
    for (QWidget* window : {&main, &secondMain, &settings}) window->show();

    // The close is posted rather than done at once: the windows are still shown right after the
    // call and hidden only after processEvents.
    closeMainWindowsSoon();
    EXPECT_TRUE(main.isVisible()) << "not inside the call itself";
    QApplication::processEvents();
    EXPECT_FALSE(main.isVisible());
    EXPECT_FALSE(secondMain.isVisible());
    EXPECT_TRUE(settings.isVisible());
}

TEST(SingleInstanceTests, ALaterStartHandsItsArgumentsToTheRunningOne) {
    QTemporaryDir folder;
    // The socket lies in a subfolder that does not exist yet. The last check expects that folder
    // to be created unreadable by group and others.
    const QString path = folder.filePath("glimsora/app.sock");
    SingleInstance running(path);
    ASSERT_EQ(running.listen(), SingleInstance::Listening::started);
    QSignalSpy received(&running, &SingleInstance::argumentsReceived);

    SingleInstance later(path);
    // The second object finds the first one accepting and reports anotherRuns instead of taking
    // the path over.
    EXPECT_EQ(later.listen(), SingleInstance::Listening::anotherRuns) << "the first instance still listens";
    EXPECT_EQ(handOverWhileServing(path, {"glimsora://auth?token=t&state=s"}), HandOver::taken);
    // The signal arrives through the event loop, so the test waits up to five seconds for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 5000));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{"glimsora://auth?token=t&state=s"});
    EXPECT_EQ(QFileInfo(folder.filePath("glimsora")).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST(SingleInstanceTests, ASocketLeftByAProcessThatIsGoneIsReplaced) {
    QTemporaryDir folder;
    const QString path = folder.filePath("app.sock");
    // A bound socket whose owner has gone: the file stays, nobody listens.
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most sizeof sun_path - 1 bytes into the zeroed address keeps sun_path
    // null-terminated however long the path is.
    std::strncpy(address.sun_path, path.toLocal8Bit().constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(descriptor);

    // The socket file exists but no one accepts on it, so listen replaces it and reports started,
    // not anotherRuns.
    SingleInstance instance(path);
    EXPECT_EQ(instance.listen(), SingleInstance::Listening::started);
}

TEST(SingleInstanceTests, NobodyListeningMeansTheArgumentsAreNotTaken) {
    QTemporaryDir folder;
    // With no socket file at the path, forwarding gives up as notTaken within its 500 ms limit.
    EXPECT_EQ(SingleInstance::forwardToRunningInstance(folder.filePath("absent.sock"), {"x"}, std::chrono::milliseconds(500)), HandOver::notTaken);
}

TEST(SingleInstanceTests, AMessageThatIsNotAListOfTextsIsRefused) {
    QTemporaryDir folder;
    const QString path = folder.filePath("app.sock");
    SingleInstance running(path);
    ASSERT_EQ(running.listen(), SingleInstance::Listening::started);
    QSignalSpy received(&running, &SingleInstance::argumentsReceived);
    // A JSON object, rather than an array of strings, gets an empty reply and raises no signal.
    EXPECT_EQ(glimsora::testing::answerWhileServing(path, "{\"token\": 1}\n"), QByteArray());
    EXPECT_EQ(received.count(), 0);
}

TEST(DesktopEntryTests, TheEntryHandlesGlimsoraLinksAndQuotesTheProgram) {
    // The program path contains a space, so Exec must quote it and add %u for the link.
    const QString text = applicationDesktopEntry("/opt/My Apps/glimsora");
    const auto entry = workspace::DesktopEntry::parse(text.toStdString());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->value("MimeType"), "x-scheme-handler/glimsora;");
    EXPECT_EQ(entry->value("Exec"), "\"/opt/My Apps/glimsora\" %u");
    EXPECT_EQ(entry->value("Icon"), "glimsora");
    EXPECT_TRUE(entry->isListedApplication());
}

TEST(DesktopEntryTests, InstallingWritesTheEntryIntoTheUsersApplications) {
    QTemporaryDir folder;
    // Pointing XDG_DATA_HOME at the temporary folder makes the install write there instead of into
    // the real user data folder.
    qputenv("XDG_DATA_HOME", folder.path().toLocal8Bit());
    installApplicationDesktopEntry("/usr/bin/glimsora");
    const std::string written = foundation::readFile((folder.path() + "/applications/glimsora.desktop").toStdString());
    EXPECT_EQ(written, applicationDesktopEntry("/usr/bin/glimsora").toStdString());
    // The icon the entry names, in the user's icon theme folder: the brand's dark tile.
    const QImage icon(folder.path() + "/icons/hicolor/256x256/apps/glimsora.png");
    ASSERT_EQ(icon.size(), QSize(256, 256));
    // A pixel near the top middle of the tile must carry the brand ink colour.
    EXPECT_EQ(icon.pixelColor(128, 32), BrandTheme::ink());
    EXPECT_EQ(icon.pixelColor(4, 4).alpha(), 0) << "a transparent margin";
    qunsetenv("XDG_DATA_HOME");
}

TEST(MainWindowTests, OpensAtItsDefaultSizeWithTheMenuCommands) {
    int settingsOpened = 0, helpOpened = 0, updatesChecked = 0;
    // licenses and quit get empty commands, so triggering the licenses action below must do
    // nothing.
    MainWindow window({
        .checkForUpdates = [&] { ++updatesChecked; },
        .openSettings = [&] { ++settingsOpened; },
        .openHelp = [&] { ++helpOpened; },
        .openLicenses = {},
        .quit = {},
    });
    EXPECT_EQ(window.objectName(), "main");
    // The window opens at 1180 by 640 and cannot be shrunk below 1040 by 600.
    EXPECT_EQ(window.size(), QSize(1180, 640));
    EXPECT_EQ(window.minimumSize(), QSize(1040, 600));
    EXPECT_EQ(window.checkForUpdatesAction()->text(), QString::fromUtf8("Check for Updates\u2026"));
    // The update action stays disabled until setCanCheckForUpdates(true) is called; only then does
    // triggering it run the command once.
    EXPECT_FALSE(window.checkForUpdatesAction()->isEnabled()) << "until the updater says it can check";
    window.setCanCheckForUpdates(true);
    window.checkForUpdatesAction()->trigger();
    EXPECT_EQ(updatesChecked, 1);
    EXPECT_EQ(window.settingsAction()->shortcut(), QKeySequence("Ctrl+,"));
    EXPECT_EQ(window.quitAction()->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_TRUE(window.helpAction()->shortcuts().contains(QKeySequence(Qt::Key_F1)));
    EXPECT_TRUE(window.licensesAction()->shortcuts().isEmpty());
    window.settingsAction()->trigger();
    window.helpAction()->trigger();
    window.licensesAction()->trigger(); // no command given: nothing happens
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(helpOpened, 1);
}
