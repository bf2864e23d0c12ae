/*
 * Exercises the settings view on its own, without a model: each test feeds states through
 * setState, finds controls by text, object name or type, and counts the signals that clicks emit
 * with QSignalSpy. Sign out and Uninstall are pressed through clickOnceSettled rather than a plain
 * click, and the account rows are waited for because they are added to a shown form.
 */
#include "Glimsora/Desktop/Settings/MiddleElidedLabel.hpp"
#include "Glimsora/Desktop/Settings/SettingsView.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetQueries.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace glimsora {
namespace {

using testing::clickOnceSettled;
using testing::showsText;
using testing::visibleButton;

TEST(SettingsViewTest, SignedOutAndRestoringOfferNoSignOut) {
    // Both phases carry no user, so each must show the text and no button.
    for (const AuthPhase& phase : {AuthPhase::signedOut(), AuthPhase::restoring()}) {
        SettingsView view;
        // The aggregate fills phase, preview, camera and status in order; the command stays empty.
        view.setState({phase, true, true, "Ready to install the Glimsora camera."});
        EXPECT_TRUE(showsText(view, "Not signed in"));
        EXPECT_EQ(visibleButton(view, "Sign out"), nullptr);
    }
}

TEST(SettingsViewTest, SignedInShowsTheAddressOrTheUserID) {
    struct Case {
        std::optional<std::string> email;
        QString shown;
        bool monospaced;
    };
    // The third case checks that an empty address is shown as empty, in the standard font, and not
    // replaced by the user id.
    const Case cases[] = {
        {std::string("ana@example.com"), "ana@example.com", false},
        {std::nullopt, "uid-0123456789", true},
        {std::string(""), "", false},
    };
    for (const auto& [email, shown, monospaced] : cases) {
        SettingsView view;
        view.setState({AuthPhase::signedIn(GlimsoraUser{"uid-0123456789", email}), true, true, ""});
        view.show();
        auto* identity = view.findChild<MiddleElidedLabel*>("accountIdentity");
        ASSERT_NE(identity, nullptr);
        EXPECT_EQ(identity->fullText(), shown);
        EXPECT_EQ(QFontInfo(identity->font()).fixedPitch(), monospaced);
        // The spy exists before the button is pressed, so the count of 1 covers exactly the press
        // below.
        QSignalSpy signOuts(&view, &SettingsView::signOutRequested);
        // Rows added to a shown form are laid out over the next turns of the event loop.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const QPushButton* signOut = visibleButton(view, "Sign out");
            return signOut->isVisible() && signOut->height() > 0;
        }, 10000));
        clickOnceSettled(visibleButton(view, "Sign out"));
        EXPECT_EQ(signOuts.count(), 1);
    }
}

TEST(SettingsViewTest, ALongUserIDIsCutInTheMiddle) {
    // The text is 88 characters, far wider than 120 pixels, so its middle must be cut.
    MiddleElidedLabel label(QString("uid-") + QString(80, 'x') + "-end");
    label.resize(120, 20);
    label.show();
    EXPECT_TRUE(label.text().startsWith("uid-"));
    EXPECT_TRUE(label.text().endsWith("-end"));
    // U+2026 is the ellipsis that Qt's middle elision puts in place of the cut characters.
    EXPECT_TRUE(label.text().contains(QChar(0x2026)));
}

TEST(SettingsViewTest, PreviewControlsFollowTheModel) {
    SettingsView view;
    view.show();
    view.setState({AuthPhase::signedOut(), false, false, ""});
    auto* toggle = view.findChild<QCheckBox*>();
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(visibleButton(view, "Start preview")->isEnabled());

    // The switch reports the flip and then shows whatever the model says.
    QSignalSpy switches(&view, &SettingsView::previewSwitched);
    // The click lands 8 pixels in, on the indicator, halfway down.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
    ASSERT_EQ(switches.count(), 1);
    EXPECT_TRUE(switches[0][0].toBool());
    // The test plays the model, answering with preview on and a camera present, which also enables
    // Start preview.
    view.setState({AuthPhase::signedOut(), true, true, ""});
    EXPECT_TRUE(toggle->isChecked());
    QSignalSpy starts(&view, &SettingsView::startPreviewRequested);
    QTest::mouseClick(visibleButton(view, "Start preview"), Qt::LeftButton);
    EXPECT_EQ(starts.count(), 1);
}

TEST(SettingsViewTest, CameraButtonsAndStatusLine) {
    SettingsView view;
    view.show();
    const QString status = "Glimsora is running from /tmp/x \u2014 Glimsora needs it in ~/Applications before the "
                           "camera can install.";
    view.setState({AuthPhase::signedOut(), true, true, status});
    EXPECT_TRUE(showsText(view, status));
    QSignalSpy installs(&view, &SettingsView::installRequested);
    QSignalSpy uninstalls(&view, &SettingsView::uninstallRequested);
    QSignalSpy reveals(&view, &SettingsView::revealSettingsRequested);
    QTest::mouseClick(visibleButton(view, "Install or repair"), Qt::LeftButton);
    // Uninstall, like Sign out, is pressed through clickOnceSettled, not a plain mouse click.
    clickOnceSettled(visibleButton(view, "Uninstall"));
    QTest::mouseClick(visibleButton(view, "Reveal settings file"), Qt::LeftButton);
    EXPECT_EQ(installs.count(), 1);
    EXPECT_EQ(uninstalls.count(), 1);
    EXPECT_EQ(reveals.count(), 1);
    // A long status line must leave the fixed 520 by 440 size unchanged.
    EXPECT_EQ(view.size(), QSize(520, 440));
}

} // namespace
} // namespace glimsora
