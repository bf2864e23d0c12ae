/*
 * Checks bindToModel against a signed-in model from ModelBindingFixture. The screen should mirror
 * the model's user and message, and its buttons should act through the model. The error notice
 * should follow the model's message as a scripted back end first refuses and then accepts a
 * settings push.
 */
#include "Glimsora/Desktop/Account/AccountView.hpp"
#include "Glimsora/Desktop/TestSupport/ModelBindingFixture.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetQueries.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace glimsora;
using namespace glimsora::testing;

using AccountBindingTest = ModelBindingFixture;

TEST_F(AccountBindingTest, ShowsTheModelsAccountAndMessageAndAnswersThroughIt) {
    GlimsoraAppModel& model = signedInModel();
    AccountView screen;
    bindToModel(screen, model);
    screen.show();
    const GlimsoraUser user = *model.authPhase().user();
    // The expected title falls back to "Signed in" when the user has no address, as setState does.
    EXPECT_EQ(screen.findChild<QLabel*>("accountTitle")->text().toStdString(), user.email.value_or("Signed in"));

    QTest::mouseClick(screen.findChild<QPushButton*>("copySupportID"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), user.uid);
    EXPECT_TRUE(screen.copiedSupportID());

    auto* notice = screen.findChild<QWidget*>("errorNotice");
    EXPECT_EQ(notice->isVisible(), !model.message().empty());

    // Setting showingAccount first makes the false after Back a real change.
    model.setShowingAccount(true);
    QTest::mouseClick(screen.findChild<QPushButton*>("backButton"), Qt::LeftButton);
    EXPECT_FALSE(model.showingAccount());

    clickOnceSettled(screen.findChild<QPushButton*>("signOutButton"));
    EXPECT_EQ(model.authPhase().kind(), AuthPhase::Case::signedOut);
    // Signing out reaches the screen through authPhaseChanged: with no user, the title falls back
    // and the copy button hides.
    EXPECT_EQ(screen.findChild<QLabel*>("accountTitle")->text(), "Signed in");
    EXPECT_FALSE(screen.findChild<QPushButton*>("copySupportID")->isVisible());
}

TEST_F(AccountBindingTest, TheNoticeComesAndGoesWithTheModelsMessage) {
    GlimsoraAppModel& model = signedInModel();
    AccountView screen;
    bindToModel(screen, model);
    screen.show();
    auto* notice = screen.findChild<QWidget*>("errorNotice");
    ASSERT_TRUE(model.message().empty());
    EXPECT_FALSE(notice->isVisible());

    // The back end refuses the next push: the model says so, and the screen repeats it.
    backend_.script(commitPath, localbackend::ScriptedAnswer::withStatus(500));
    model.changeTone(ToneId::warm);
    ASSERT_TRUE(runEventsUntil([&] { return model.saveState() == SaveState::error; }));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(showsText(*notice, QString::fromStdString(model.message())));

    model.changeTone(ToneId::studio);
    // A later change that saves clears the message, and with it the notice.
    ASSERT_TRUE(runEventsUntil([&] { return model.saveState() == SaveState::saved; }));
    EXPECT_FALSE(notice->isVisible());
}
