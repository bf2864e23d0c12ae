// The update window: what each result shows, and the whole way from a check to the release page.
#include "Glimsora/Desktop/Theme/BrandButton.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"
#include "Glimsora/Desktop/Updates/UpdateWindow.hpp"
#include "Glimsora/Updates/UpdaterModel.hpp"
#include "Platform/Workspace/tests/DesktopToolStandIns.hpp"
#include "tools/LocalBackend/UpdateRoutes.hpp"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace glimsora {
namespace {

using namespace std::chrono_literals;

QString text(const UpdateWindow& window, const char* name) {
    return window.findChild<QLabel*>(name)->text();
}

bool shown(const UpdateWindow& window, const char* name) {
    return window.findChild<QWidget*>(name)->isVisibleTo(&window);
}

UpdateCheckResult newerRelease(std::string notes) {
    return UpdateCheckResult{
        .outcome = UpdateCheckResult::Outcome::updateAvailable,
        .kind = UpdateCheckKind::userInitiated,
        .update = UpdateFeedEntry{"1.5.0", *foundation::URL::parse("https://glimsora.app/download"), std::move(notes)},
        .title = "Glimsora 1.5.0 is available",
        .message = "You have version 1.4.0.",
    };
}

TEST(UpdateWindowMends, EachResultShowsItsTextsAndTheButtonsThatFit) {
    const UpdateCheckResult upToDate{UpdateCheckResult::Outcome::upToDate, UpdateCheckKind::userInitiated,
                                     std::nullopt, "Glimsora is up to date", "Version 1.4.0 is the newest version."};
    const UpdateCheckResult failed{UpdateCheckResult::Outcome::failed, UpdateCheckKind::userInitiated, std::nullopt,
                                   "Couldn't check for updates", "The update server answered HTTP 503. Try again later."};
    const struct {
        UpdateCheckResult result;
        bool notes;
        bool offered;
    } cases[] = {
        {newerRelease("Sharper eyes.\nA calmer tray."), true, true},
        {newerRelease(""), false, true},
        {upToDate, false, false},
        {failed, false, false},
    };
    UpdateWindow window;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.result.title);
        window.setResult(test.result);
        window.present();
        EXPECT_EQ(text(window, "updateTitle").toStdString(), test.result.title);
        EXPECT_EQ(text(window, "updateMessage").toStdString(), test.result.message);
        EXPECT_EQ(shown(window, "updateNotes"), test.notes);
        if (test.notes) {
            EXPECT_EQ(text(window, "updateNotesText").toStdString(), test.result.update->notes);
        }
        EXPECT_EQ(shown(window, "downloadButton"), test.offered);
        EXPECT_EQ(shown(window, "laterButton"), test.offered);
        EXPECT_EQ(shown(window, "okButton"), !test.offered);

        QSignalSpy downloads(&window, &UpdateWindow::downloadRequested);
        QTest::mouseClick(window.findChild<BrandButton*>(test.offered ? "laterButton" : "okButton"), Qt::LeftButton);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(downloads.count(), 0);
    }
}

TEST(UpdateWindowMends, LongNotesScrollInsideTheWindow) {
    UpdateWindow window;
    QString notes;
    for (int line = 0; line < 60; ++line) notes += QStringLiteral("A change worth a line of its own.\n");
    window.setResult(newerRelease(notes.toStdString()));
    window.present();
    EXPECT_LT(window.height(), 480);
    EXPECT_TRUE(shown(window, "downloadButton"));
}

// A check from a menu against the local back end's feed, through to the browser.
TEST(UpdateWindowMends, ACheckShowsTheWindowAndDownloadOpensTheReleasePage) {
    char pattern[] = "/tmp/glimsora-update-window-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    setenv("GLIMSORA_CONTAINER", folder.c_str(), 1);
    DesktopToolStandIns tools;
    tools.install("xdg-open", 0);
    localbackend::LocalBackend backend;
    backend.start();
    backend.routes<localbackend::UpdateRoutes>().setFeed(
        {{"version", "99.0"}, {"downloadPage", "https://glimsora.app/download?v=99"}, {"notes", "Everything new."}});
    UpdaterModel updater(
        SoftwareUpdaterConfiguration{.feedURL = *foundation::URL::parse(backend.baseURL() + "/updates/feed.json"),
                                     .currentVersion = "1.4.0",
                                     .firstScheduledCheck = std::chrono::hours(1)},
        std::make_unique<UpdaterDelegate>(), foundation::UserDefaults(folder / "user-defaults.json"));
    UpdateWindow window;
    bindToUpdater(window, updater);

    updater.controller().checkForUpdates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, 60000));
    EXPECT_EQ(text(window, "updateTitle"), "Glimsora 99.0 is available");
    EXPECT_EQ(text(window, "updateNotesText"), "Everything new.");
    QTest::mouseClick(window.findChild<BrandButton*>("downloadButton"), Qt::LeftButton);
    EXPECT_EQ(tools.awaitArguments("xdg-open"), "https://glimsora.app/download?v=99\n");
    EXPECT_FALSE(window.isVisible());

    backend.stop();
    unsetenv("GLIMSORA_CONTAINER");
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace glimsora
