/*
 * Exercises AccountView on its own, without a model. It covers the title choice, copying to the
 * clipboard with the timed label reset, the error notice, the back and sign-out signals, the
 * keyring notice, and that late notices leave Sign out where it was. The tests find widgets by
 * their object names.
 */
#include "Glimsora/Desktop/Account/AccountView.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetQueries.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace glimsora {
namespace {

using namespace std::chrono_literals;
using testing::clickOnceSettled;

class AccountViewTest : public ::testing::Test {
protected:
    static QString title(const AccountView& screen) {
        return screen.findChild<QLabel*>("accountTitle")->text();
    }
    static QPushButton* copy(const AccountView& screen) {
        return screen.findChild<QPushButton*>("copySupportID");
    }
};

TEST_F(AccountViewTest, TitleIsTheAddressOrSignedIn) {
    AccountView screen;
    // Three users: with an address, with none, and with an empty one; only the missing address
    // falls back to "Signed in".
    screen.setState(AuthPhase::signedIn({"uid-7", std::string("ana@example.com")}), "");
    EXPECT_EQ(title(screen), "ana@example.com");
    screen.setState(AuthPhase::signedIn({"uid-7", std::nullopt}), "");
    EXPECT_EQ(title(screen), "Signed in");
    // isVisibleTo is used because this screen is never shown.
    EXPECT_TRUE(copy(screen)->isVisibleTo(&screen));
    screen.setState(AuthPhase::signedIn({"uid-7", std::string()}), "");
    EXPECT_EQ(title(screen), "");
    screen.setState(AuthPhase::signedOut(), "");
    EXPECT_EQ(title(screen), "Signed in");
    // A signed-out phase has no user, so the copy button hides.
    EXPECT_FALSE(copy(screen)->isVisibleTo(&screen));
}

TEST_F(AccountViewTest, CopyPutsTheUserIDOnTheClipboardAndResetsTheLabel) {
    AccountView screen(300ms);
    screen.show();
    // A value set beforehand shows that the copy replaces it.
    QGuiApplication::clipboard()->setText("something older");
    screen.setState(AuthPhase::signedIn({"uid-support-42", std::nullopt}), "");
    EXPECT_EQ(copy(screen)->text(), "Copy support ID");
    QTest::mouseClick(copy(screen), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "uid-support-42");
    EXPECT_EQ(copy(screen)->text(), "Copied");
    // With a 300 ms duration the label returns well within the 10 s limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return copy(screen)->text() == "Copy support ID"; }, 10000));
}

TEST_F(AccountViewTest, TheLabelReturnsAfterTheFirstPendingPress) {
    // Far enough apart that a busy machine's late events cannot blur the two resets.
    constexpr int resetAfter = 3000;
    constexpr int pressesApart = 1000;
    AccountView screen{std::chrono::milliseconds(resetAfter)};
    screen.setState(AuthPhase::signedIn({"uid-1", std::nullopt}), "");
    QTest::mouseClick(copy(screen), Qt::LeftButton);
    QTest::qWait(pressesApart);
    // Press one's reset is due at 3000 ms, so after 1000 ms the flag must still be set.
    ASSERT_TRUE(screen.copiedSupportID()) << "the first press's reset came before the second press";
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    QTest::mouseClick(copy(screen), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.copiedSupportID(); }, 10000));
    // The first press's reset is due 2 s after the second press; one the second press restarted
    // would come only after 3 s.
    EXPECT_LT(sinceSecond.elapsed(), resetAfter - pressesApart / 2);
    // Waits past the second press's own reset at 3000 ms; it must leave the flag false.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sinceSecond.elapsed() > resetAfter + 100; }, 10000));
    EXPECT_FALSE(screen.copiedSupportID());
}

TEST_F(AccountViewTest, MessageNoticeBackAndSignOut) {
    AccountView screen;
    screen.show();
    screen.setState(AuthPhase::signedIn({"uid-1", std::nullopt}), "");
    auto* notice = screen.findChild<QWidget*>("errorNotice");
    EXPECT_FALSE(notice->isVisible());
    screen.setState(AuthPhase::signedIn({"uid-1", std::nullopt}),
                    "Settings are saved on this computer, but cloud sync needs attention.");
    EXPECT_TRUE(notice->isVisible());

    auto* back = screen.findChild<QPushButton*>("backButton");
    EXPECT_EQ(back->text(), "Back");
    EXPECT_EQ(back->accessibleName(), "Back to camera");
    QSignalSpy backs(&screen, &AccountView::backRequested);
    QSignalSpy signOuts(&screen, &AccountView::signOutRequested);
    QTest::mouseClick(back, Qt::LeftButton);
    clickOnceSettled(screen.findChild<QPushButton*>("signOutButton"));
    EXPECT_EQ(backs.count(), 1);
    EXPECT_EQ(signOuts.count(), 1);
}

// Without a Secret Service the sign-in ends with the run; the account screen tells the user.
TEST(AccountNoticeMends, TheThisRunOnlyNoticeShowsWhileTheSignInCannotBeKept) {
    AccountView screen;
    screen.show();
    screen.setState(AuthPhase::signedIn({"uid-1", std::string("ana@example.com")}), "");
    auto* notice = screen.findChild<QWidget*>("thisRunOnlyNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible());
    // Turning the keyring notice on must not show the error notice, whose message is still empty.
    screen.setSignInLastsThisRunOnly(true);
    EXPECT_TRUE(notice->isVisible());
    const auto texts = notice->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const QLabel* label) { return label->text().contains("until Glimsora quits"); }));
    // The settings notice is a separate one.
    EXPECT_FALSE(screen.findChild<QWidget*>("errorNotice")->isVisible());
    screen.setSignInLastsThisRunOnly(false);
    EXPECT_FALSE(notice->isVisible());
}

// The notices appear while the page is open (the cloud's answer comes half a second later): they
// never push "Sign out" under a pointer that was on its way to something else.
TEST(SignOutPlaceFaults, NoticesThatAppearLaterLeaveSignOutWhereItWas) {
    AccountView screen;
    // A fixed size makes positions taken before and after comparable.
    screen.resize(1180, 760);
    const AuthPhase signedIn = AuthPhase::signedIn({"uid-1", std::string("ana@example.com")});
    screen.setState(signedIn, "");
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    // Lets the layout settle before Sign out's position is measured.
    QApplication::processEvents();
    const QWidget* signOut = screen.findChild<QPushButton*>("signOutButton");
    const QPoint before = signOut->mapTo(&screen, QPoint());

    screen.setState(signedIn, "Settings are saved on this computer, but cloud sync needs attention.");
    screen.setSignInLastsThisRunOnly(true);
    // The error notice is laid out only once events run, so the test waits until it has a height.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.findChild<QWidget*>("errorNotice")->height() > 0; }, 5000));
    QApplication::processEvents();
    // Both notices sit below Sign out in the column, so their growth must leave its position
    // unchanged.
    EXPECT_EQ(signOut->mapTo(&screen, QPoint()), before);
}

} // namespace
} // namespace glimsora
