// The update window: what each result shows, and the whole way from a check to the release page.
#include "Glimsora/Desktop/Theme/BrandButton.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"
#include "Glimsora/Desktop/Updates/UpdateWindow.hpp"
#include "Glimsora/Updates/UpdaterModel.hpp"
#include "Platform/Workspace/tests/DesktopToolStandIns.hpp"
#include "tools/LocalBackend/UpdateRoutes.hpp"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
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

// A window bound to an updater of version 1.4.0 that reads the local back end's feed.
class BoundUpdateWindow : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/glimsora-update-window-XXXXXX";
        folder_ = mkdtemp(pattern);
        setenv("GLIMSORA_CONTAINER", folder_.c_str(), 1);
        backend_.start();
        updater_ = std::make_unique<UpdaterModel>(
            SoftwareUpdaterConfiguration{.feedURL = *foundation::URL::parse(backend_.baseURL() + "/updates/feed.json"),
                                         .currentVersion = "1.4.0",
                                         .firstScheduledCheck = std::chrono::hours(1)},
            std::make_unique<UpdaterDelegate>(), foundation::UserDefaults(folder_ / "user-defaults.json"));
        bindToUpdater(window_, *updater_);
    }
    void TearDown() override {
        updater_.reset();
        backend_.stop();
        unsetenv("GLIMSORA_CONTAINER");
        std::filesystem::remove_all(folder_);
    }
    void setFeed(const nlohmann::json& feed) { backend_.routes<localbackend::UpdateRoutes>().setFeed(feed); }

    std::filesystem::path folder_;
    localbackend::LocalBackend backend_;
    std::unique_ptr<UpdaterModel> updater_;
    UpdateWindow window_;
};

class UpdateWindowMendsWithFeed : public BoundUpdateWindow {};

// A check from a menu against the local back end's feed, through to the browser.
TEST_F(UpdateWindowMendsWithFeed, ACheckShowsTheWindowAndDownloadOpensTheReleasePage) {
    DesktopToolStandIns tools;
    tools.install("xdg-open", 0);
    setFeed({{"version", "99.0"}, {"downloadPage", "https://glimsora.app/download?v=99"}, {"notes", "Everything new."}});

    updater_->controller().checkForUpdates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return text(window_, "updateTitle") == "Glimsora 99.0 is available"; }, 60000));
    EXPECT_EQ(text(window_, "updateNotesText"), "Everything new.");
    QTest::mouseClick(window_.findChild<BrandButton*>("downloadButton"), Qt::LeftButton);
    EXPECT_EQ(tools.awaitArguments("xdg-open"), "https://glimsora.app/download?v=99\n");
    EXPECT_FALSE(window_.isVisible());
}

class UpdateWindowFaults : public BoundUpdateWindow {};

TEST_F(UpdateWindowFaults, ACheckTheUserAsksForShowsAtOnceThatItIsChecking) {
    updater_->controller().checkForUpdates();
    // Before the answer, which comes on a later turn of the main loop.
    EXPECT_TRUE(window_.isVisible());
    EXPECT_EQ(text(window_, "updateTitle"), "Checking for updates\u2026");
    EXPECT_FALSE(shown(window_, "updateNotes"));
    EXPECT_FALSE(shown(window_, "downloadButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return text(window_, "updateTitle") == "Glimsora is up to date"; }, 60000));
}

TEST_F(UpdateWindowFaults, NewNotesShowFromTheirTop) {
    QString longNotes;
    for (int line = 0; line < 60; ++line) longNotes += QStringLiteral("A change worth a line of its own.\n");
    const struct {
        const char* name;
        QString notes;
    } cases[] = {
        {"short notes after long ones", QStringLiteral("One fix.")},
        {"long notes after long ones", QStringLiteral("Another release.\n") + longNotes},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        window_.setResult(newerRelease(longNotes.toStdString()));
        window_.present();
        auto* scroll = window_.findChild<QScrollArea*>();
        ASSERT_TRUE(QTest::qWaitFor([&] { return scroll->verticalScrollBar()->maximum() > 0; }, 10000));
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());

        window_.setResult(newerRelease(test.notes.toStdString()));
        QCoreApplication::processEvents();
        const auto* notes = window_.findChild<QLabel*>("updateNotesText");
        EXPECT_EQ(notes->mapTo(scroll->viewport(), QPoint(0, 0)).y(), 0) << "the notes' first line is out of sight";
    }
}

} // namespace
} // namespace glimsora
