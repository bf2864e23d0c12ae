/*
 * Binds the notice view and the camera row to a live GlimsoraAppModel attached to the fixture's
 * SystemExtensionManager. The tests answer the manager's system requests by index through
 * answer(). They click the banner and run the event loop until the model reaches the expected
 * health. Then they read the banner's title, action word, detail and tint. Requests are counted in
 * requests_ to prove a click sends exactly one request, or none.
 */
#include "Glimsora/Desktop/Controls/NoticeBanner.hpp"
#include "Glimsora/Desktop/Notices/CameraSourceRow.hpp"
#include "Glimsora/Desktop/Notices/ExtensionNoticeView.hpp"
#include "Glimsora/Desktop/TestSupport/ModelBindingFixture.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

#include <QComboBox>
#include <QLabel>
#include <QTest>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

class NoticeBindingTest : public ModelBindingFixture {
protected:
    // The banner on show; null while the notice is hidden.
    static NoticeBanner* banner(const ExtensionNoticeView& view) {
        // findChild finds the banner even while the view is hidden, so visibility alone decides
        // what is returned.
        auto* shown = view.findChild<NoticeBanner*>();
        return view.isVisible() ? shown : nullptr;
    }
    static QString action(const ExtensionNoticeView& view) {
        // Callers use this only while a banner is shown; a banner without an action label gives an
        // empty string.
        const QLabel* word = banner(view)->actionLabel();
        return word ? word->text() : QString();
    }
    // An installation that the system refuses.
    void failInstallation(SystemExtensionManager& manager) {
        // The health must reach installing before the newest request is answered with the
        // SystemExtensionErrorDomain error, code 1, "refused".
        manager.install();
        waitForHealth(ExtensionHealth::installing);
        answer(requests_->requests.size() - 1, [](sysext::RequestDelegate& delegate, const sysext::Request& request) {
            delegate.requestDidFail(request, {"SystemExtensionErrorDomain", 1, "refused"});
        });
        waitForHealth(ExtensionHealth::failed);
    }
    // The model hears of health changes one turn later.
    void waitForHealth(ExtensionHealth health) {
        // Waits up to ten seconds; a failed ASSERT here returns only from this helper, not from
        // the calling test.
        ASSERT_TRUE(runEventsUntil([&] { return model().extensionHealth() == health; }, std::chrono::seconds(10)));
    }
};

// Exists only to group the uninstall test under its own suite name.
class UninstallNoticeTest : public NoticeBindingTest {};

TEST_F(NoticeBindingTest, AFailedMoveTurnsTheNoticeIntoManualInstructions) {
    // ~/Applications is a file, so the copy cannot go there.
    std::filesystem::create_directories(root_ / "home");
    // A regular file at ~/Applications blocks the directory the move would copy into.
    std::ofstream(root_ / "home/Applications") << "not a folder";
    // The program sits under Downloads, outside ~/Applications, so activation reports
    // notInApplications.
    SystemExtensionManager& manager = extensionManager("home/Downloads/Glimsora");
    GlimsoraAppModel& model = signedInModel();
    model.attach(manager);
    ExtensionNoticeView view(model);
    view.show();
    // Before activateIfNeeded the health is checking, which has no notice.
    EXPECT_EQ(banner(view), nullptr) << "checking shows nothing";

    manager.activateIfNeeded();
    waitForHealth(ExtensionHealth::notInApplications);
    ASSERT_NE(banner(view), nullptr);
    EXPECT_EQ(banner(view)->titleLabel()->text(), "Move Glimsora to ~/Applications");
    EXPECT_EQ(action(view), "Move to ~/Applications");

    // Clicking the banner runs its action, here the move, which fails on the blocking file.
    QTest::mouseClick(banner(view), Qt::LeftButton);
    ASSERT_TRUE(runEventsUntil([&] { return model.moveToApplicationsFailed(); }, std::chrono::seconds(20)));
    EXPECT_EQ(action(view), "Show in File Manager");
    EXPECT_TRUE(banner(view)->detailLabel()->text().startsWith("The automatic move didn't work."));
}

TEST_F(NoticeBindingTest, AMoveShowsHowFarItsCopyHasComeAndTakesNoSecondClick) {
    SystemExtensionManager& manager = extensionManager("home/Downloads/Glimsora");
    // A 4,000,000-byte file makes the copy report progress more than once.
    std::ofstream(root_ / "home/Downloads/Glimsora/program") << std::string(4'000'000, 'x');
    GlimsoraAppModel& model = signedInModel();
    model.attach(manager);
    ExtensionNoticeView view(model);
    view.resize(320, 160);
    view.show();
    manager.activateIfNeeded();
    waitForHealth(ExtensionHealth::notInApplications);

    std::vector<QString> details;
    // Records the banner's detail at each progress change; the view is the receiver, so the
    // connection ends with it.
    QObject::connect(&manager, &SystemExtensionManager::moveProgressChanged, &view, [&] {
        if (banner(view)) details.push_back(banner(view)->detailLabel()->text());
    });
    std::optional<bool> moved;
    QObject::connect(&manager, &SystemExtensionManager::moveFinished, [&](bool result) { moved = result; });
    QTest::mouseClick(banner(view), Qt::LeftButton);
    ASSERT_NE(banner(view), nullptr);
    EXPECT_EQ(banner(view)->titleLabel()->text(), "Moving Glimsora to ~/Applications");
    // Right after the click the banner reads Moving and has no action, so nothing can start a
    // second copy.
    EXPECT_FALSE(banner(view)->hasAction()) << "a second click cannot start a second move";
    ASSERT_TRUE(runEventsUntil([&] { return moved.has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(moved, true);

    // Both expected details are built with sizeText of the total bytes, so they match the banner's
    // formatting.
    const QString size = QString::fromStdString(sizeText(manager.moveProgress()->bytesTotal));
    // At least the starting report at 0.0 MB and the final full-size report must have been seen.
    ASSERT_GE(details.size(), 2u);
    EXPECT_EQ(details.front(), "Copied 0.0 MB of " + size + ". Glimsora reopens from there when the copy is complete.");
    EXPECT_EQ(details.back(), "Copied " + size + " of " + size + ". Glimsora reopens from there when the copy is complete.");
}

TEST_F(NoticeBindingTest, TryAgainInstallsOnceAndTheNoticeFollowsTheHealth) {
    SystemExtensionManager& manager = extensionManager();
    GlimsoraAppModel& model = signedInModel();
    model.attach(manager);
    ExtensionNoticeView view(model);
    view.show();

    failInstallation(manager);
    ASSERT_NE(banner(view), nullptr);
    // A failed install is the one red notice.
    EXPECT_EQ(banner(view)->tint(), BrandTheme::red());
    EXPECT_EQ(action(view), "Try again");

    QTest::mouseClick(banner(view), Qt::LeftButton);
    // The click adds exactly one request, an activation, after the failed one.
    ASSERT_EQ(requests_->requests.size(), 2u);
    EXPECT_EQ(requests_->requests[1]->kind(), sysext::Request::Kind::activation);
    waitForHealth(ExtensionHealth::installing);
    // Once installing, the model's health has no notice, so the banner is gone.
    EXPECT_EQ(banner(view), nullptr);
}

// After Uninstall the main window says that the camera is not installed, not that it failed, and
// its notice installs it again.
TEST_F(UninstallNoticeTest, SaysNotInstalledAndOffersTheInstall) {
    SystemExtensionManager& manager = extensionManager();
    GlimsoraAppModel& model = signedInModel();
    model.attach(manager);
    ExtensionNoticeView view(model);
    view.show();

    manager.uninstall();
    // The uninstall is request 0 because nothing was asked before it.
    answer(0, [](sysext::RequestDelegate& delegate, const sysext::Request& request) {
        delegate.requestDidFinish(request, sysext::resultCompleted);
    });
    waitForHealth(ExtensionHealth::notInstalled);
    ASSERT_NE(banner(view), nullptr);
    EXPECT_EQ(banner(view)->titleLabel()->text(), "Camera not installed");
    // Orange, not red: a removed camera is not a failure.
    EXPECT_EQ(banner(view)->tint(), BrandTheme::orange());
    EXPECT_EQ(action(view), "Install camera");

    QTest::mouseClick(banner(view), Qt::LeftButton);
    ASSERT_EQ(requests_->requests.size(), 2u);
    EXPECT_EQ(requests_->requests[1]->kind(), sysext::Request::Kind::activation);
}

// From a folder whose name is not UTF-8 no install can work: the notice says to rename the folder
// and shows it in the file manager, rather than offering to try again.
class ObstacleNoticeTest : public NoticeBindingTest {};

TEST_F(ObstacleNoticeTest, AFolderNameThatIsNotUTF8AsksForARename) {
    // The trailing 0xff byte makes the folder name invalid UTF-8.
    SystemExtensionManager& manager = extensionManager("home/Applications/Glimsora \xff");
    GlimsoraAppModel& model = signedInModel();
    model.attach(manager);
    ExtensionNoticeView view(model);
    view.show();

    manager.activateIfNeeded();
    waitForHealth(ExtensionHealth::failed);
    ASSERT_NE(banner(view), nullptr);
    EXPECT_EQ(banner(view)->titleLabel()->text(), "Rename Glimsora's folder");
    EXPECT_EQ(action(view), "Show in File Manager");
    // The obstacle is found before any request reaches the system.
    EXPECT_TRUE(requests_->requests.empty());
}

TEST_F(NoticeBindingTest, TryAgainWithoutAManagerDoesNothing) {
    GlimsoraAppModel& model = signedInModel();
    model.attach(extensionManager());
    failInstallation(extensionManager());
    ExtensionNoticeView view(model);
    view.show();
    // Destroying the manager detaches it from the model, as the next assertion checks.
    manager_.reset();
    ASSERT_EQ(model.extensionManager(), nullptr);
    QTest::mouseClick(banner(view), Qt::LeftButton);
    // The click on Try again sends nothing; the only request is the failed install's.
    EXPECT_EQ(requests_->requests.size(), 1u);
}

using CameraRowBindingTest = ModelBindingFixture;

TEST_F(CameraRowBindingTest, ListsTheModelsCamerasAndHandsItPicks) {
    useCameras("pattern:640x480@30;pattern:320x240@15");
    CameraSourceRow row;
    bindToModel(row, model());
    // Before sign-in the camera list is still loading, so the picker is disabled.
    EXPECT_FALSE(row.picker().isEnabled()) << "nothing to pick while loading";

    GlimsoraAppModel& model = signedInModel();
    // Waits until both the model and the row list the two pattern sources.
    ASSERT_TRUE(runEventsUntil([&] { return model.eligibleCameras().size() == 2 && row.picker().count() == 2; }));
    EXPECT_TRUE(row.picker().isEnabled());
    EXPECT_EQ(row.picker().currentData().toString().toStdString(), model.selectedCamera()->id);

    const std::string other = model.eligibleCameras()[1].id;
    // Picking index 1 writes that camera's id into the model's settings, and the row then shows it
    // as chosen.
    emit row.picker().activated(1);
    EXPECT_EQ(model.settings().source.cameraId, other);
    EXPECT_EQ(row.picker().currentData().toString().toStdString(), other);

    // A camera that went away while the menu was open is not chosen.
    emit row.cameraPicked("synthetic-9-gone");
    EXPECT_EQ(model.settings().source.cameraId, other);
}

} // namespace
