#include "Glimsora/Desktop/Settings/MiddleElidedLabel.hpp"
#include "Glimsora/Desktop/Settings/SettingsWindow.hpp"
#include "Glimsora/Desktop/TestSupport/ModelBindingFixture.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetQueries.hpp"

#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>

using namespace glimsora;
using namespace glimsora::testing;

using SettingsWindowTest = ModelBindingFixture;

TEST_F(SettingsWindowTest, SignedInThenSignedOutThroughItsButton) {
    GlimsoraAppModel& model = signedInModel();
    SettingsWindow window(model, extensionManager());
    window.present();
    EXPECT_TRUE(window.isWindow());
    const auto* identity = window.findChild<MiddleElidedLabel*>("accountIdentity");
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(identity->fullText().toStdString(), model.authPhase().user()->email.value_or(model.authPhase().user()->uid));
    // Rows added to a shown form are laid out over the next turns of the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QPushButton* signOut = visibleButton(window, "Sign out");
        return signOut && signOut->isVisible() && signOut->height() > 0;
    }, 10000));

    clickOnceSettled(visibleButton(window, "Sign out"));
    EXPECT_EQ(model.authPhase().kind(), AuthPhase::Case::signedOut);
    EXPECT_EQ(visibleButton(window, "Sign out"), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return showsText(window, "Not signed in"); }, 10000));
}

TEST_F(SettingsWindowTest, ThePreviewSwitchAndTheModelMoveTogether) {
    GlimsoraAppModel& model = signedInModel();
    SettingsWindow window(model, extensionManager());
    window.present();
    auto* toggle = window.findChild<QCheckBox*>();
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->isChecked(), model.previewEnabled());

    // Elsewhere (the main window's switch), then here.
    model.setPreviewEnabled(false);
    EXPECT_FALSE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
    EXPECT_TRUE(model.previewEnabled());
    EXPECT_TRUE(toggle->isChecked());

    // Starting the preview while it is off turns the switch on.
    model.setPreviewEnabled(false);
    ASSERT_TRUE(model.selectedCamera().has_value());
    QTest::mouseClick(visibleButton(window, "Start preview"), Qt::LeftButton);
    EXPECT_TRUE(model.previewEnabled());
    EXPECT_TRUE(toggle->isChecked());
}

TEST_F(SettingsWindowTest, CameraButtonsReachTheManagerAndItsStatusShows) {
    GlimsoraAppModel& model = signedInModel();
    SystemExtensionManager& manager = extensionManager("home/Downloads/Glimsora");
    SettingsWindow window(model, manager);
    window.present();
    EXPECT_TRUE(showsText(window, "Ready to install the Glimsora camera."));

    QTest::mouseClick(visibleButton(window, "Install or repair"), Qt::LeftButton);
    const QString refused = QString::fromStdString("Glimsora is running from " + (root_ / "home/Downloads").string() +
                                                   " \u2014 Glimsora needs it in ~/Applications before the camera "
                                                   "can install.");
    // The window shows the model's copy of the manager's state, as every window does: a turn later.
    EXPECT_TRUE(runEventsUntil([&] { return showsText(window, refused); }));

    clickOnceSettled(visibleButton(window, "Uninstall"));
    ASSERT_EQ(requests_->requests.size(), 1u);
    EXPECT_EQ(requests_->requests[0]->kind(), sysext::Request::Kind::deactivation);
    EXPECT_TRUE(runEventsUntil(
        [&] { return showsText(window, "Requesting deactivation for co.durnvexel.glimsora.camera\u2026"); }));
}

// The double-click on "Settings…" that opens the window ends over it: its second press must not
// sign out, whatever lies under the pointer.
class SettingsWindowFaults : public ModelBindingFixture {};

TEST_F(SettingsWindowFaults, TheSecondPressOfTheDoubleClickThatOpenedSettingsSignsNobodyOut) {
    GlimsoraAppModel& model = signedInModel();
    const DoubleClickInterval slowMachine(3000);
    SettingsWindow window(model, extensionManager());
    window.present();
    QSignalSpy signOuts(&window, &SettingsView::signOutRequested);
    QPushButton* signOut = visibleButton(window, "Sign out");
    ASSERT_NE(signOut, nullptr);
    // Where the form lays it out, over the next turns of the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return signOut->isVisible() && signOut->height() > 0; }, 10000));
    QTest::mouseDClick(signOut, Qt::LeftButton);
    QTest::mouseClick(signOut, Qt::LeftButton);
    EXPECT_EQ(signOuts.count(), 0);
    EXPECT_EQ(model.authPhase().kind(), AuthPhase::Case::signedIn);
}
