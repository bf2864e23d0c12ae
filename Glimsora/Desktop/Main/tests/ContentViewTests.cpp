/*
 * Tests ContentView's choice of page as the model's sign-in state changes: restoring until the
 * model finds no stored sign-in, then sign-in, then the workspace, then the account view sliding
 * over the workspace and back. A final test rebuilds the workspace under a resting pointer and
 * checks hover state. The fixture creates one SystemExtensionManager lazily per test and keeps it
 * alive for the view's lifetime.
 */
#include "Glimsora/Desktop/Controls/SegmentButton.hpp"
#include "Glimsora/Desktop/Controls/SegmentedPresetPicker.hpp"
#include "Glimsora/Desktop/Main/AuthStartView.hpp"
#include "Glimsora/Desktop/Main/CameraControlView.hpp"
#include "Glimsora/Desktop/Main/ContentView.hpp"
#include "Glimsora/Desktop/Main/ControlRailPanel.hpp"
#include "Glimsora/Desktop/Main/tests/DesktopModelFixture.hpp"
#include "Glimsora/Desktop/Theme/BrandButton.hpp"

#include <QCursor>
#include <QLabel>

using namespace glimsora;
using namespace glimsora::testing;

class ContentViewTests : public DesktopModelFixture {
protected:
    SystemExtensionManager& manager() {
        // The manager is built on first use, and later calls in the same test return that same
        // instance.
        if (!manager_) {
            manager_ = std::make_unique<SystemExtensionManager>(SystemExtensionManager::Dependencies::standard());
        }
        return *manager_;
    }
    std::unique_ptr<SystemExtensionManager> manager_;
};

TEST_F(ContentViewTests, SpinnerUntilRestoredThenSignInThenTheWorkspace) {
    GlimsoraAppModel& model = modelWithPreview(PreviewEngineDependencies::standard());
    // Empty WorkspaceParts leave every part's place empty.
    ContentView view(model, manager(), {});
    view.resize(1180, 640);
    // The page is restoring before showing, since the model only starts when the view is shown.
    EXPECT_EQ(view.page(), ContentView::Page::restoring);
    view.show();
    ASSERT_TRUE(runEventsUntil([&] { return view.page() == ContentView::Page::signIn; }))
        << "showing the view starts the model, which finds no stored sign-in";
    AuthStartView* signIn = view.signInView();
    ASSERT_NE(signIn, nullptr);
    // The sign-in card is fixed at 380 px wide.
    EXPECT_EQ(signIn->card()->width(), 380);
    EXPECT_FALSE(signIn->messageLabel()->isVisible());
    EXPECT_EQ(signIn->providerButton(0)->text(), "Continue with Google");
    // The first provider button is stacked above the second one.
    EXPECT_LT(signIn->providerButton(0)->y(), signIn->providerButton(1)->y());

    QTest::mouseClick(signIn->providerButton(0), Qt::LeftButton);
    EXPECT_EQ(signIn->messageLabel()->text(), "Continue in your browser, then return to Glimsora.");
    EXPECT_TRUE(signIn->messageLabel()->isVisible());

    // The browser hands the login page's answer back to the app.
    const foundation::URL callback = followLoginPage(lastOpenedURL());
    model.handleOpenURL(callback.absoluteString());
    ASSERT_TRUE(runEventsUntil([&] { return view.page() == ContentView::Page::workspace; })) << model.authMessage();
    EXPECT_NE(view.workspace(), nullptr);
    EXPECT_EQ(view.signInView(), nullptr);

    model.signOut();
    // Checked with no event-loop turn, so the switch must happen synchronously inside signOut.
    EXPECT_EQ(view.page(), ContentView::Page::signIn) << "signing out shows the sign-in screen at once";
}

TEST_F(ContentViewTests, TheAccountViewSlidesInOverTheWorkspaceAndBackOut) {
    storeSignedInSession();
    GlimsoraAppModel& model = modelWithPreview(PreviewEngineDependencies::standard());
    WorkspaceParts parts;
    // A label stands in for the account screen, so the account page has a widget to slide.
    parts.accountView = [](GlimsoraAppModel&, QWidget* parent) { return new QLabel("account", parent); };
    ContentView view(model, manager(), parts);
    view.resize(1180, 640);
    view.show();
    ASSERT_TRUE(runEventsUntil([&] { return view.page() == ContentView::Page::workspace; }));

    model.setShowingAccount(true);
    EXPECT_EQ(view.page(), ContentView::Page::account);
    ASSERT_NE(view.accountView(), nullptr);
    EXPECT_TRUE(view.isAccountSliding());
    // Right after the switch the account view is still off at the trailing edge and moves in with
    // the animation.
    EXPECT_GT(view.accountView()->x(), 0) << "it starts at the trailing edge";
    ASSERT_TRUE(runEventsUntil([&] { return !view.isAccountSliding(); }));
    // Once the slide ends, the account view covers the whole content view.
    EXPECT_EQ(view.accountView()->geometry(), view.rect());

    model.setShowingAccount(false);
    EXPECT_EQ(view.page(), ContentView::Page::workspace);
    ASSERT_TRUE(runEventsUntil([&] { return !view.isAccountSliding(); }));
    // After sliding back out, the account view is destroyed rather than merely hidden.
    EXPECT_EQ(view.accountView(), nullptr);
    EXPECT_EQ(view.workspace()->geometry(), view.rect());
}

TEST_F(ContentViewTests, AWorkspaceThatAppearsUnderARestingPointerShowsItOverTheSegmentBeneathIt) {
    storeSignedInSession();
    GlimsoraAppModel& model = modelWithPreview(PreviewEngineDependencies::standard());
    ContentView view(model, manager(), {});
    view.resize(1180, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(runEventsUntil([&] { return view.page() == ContentView::Page::workspace; }));
    const auto lookControl = [&] { return view.workspace()->inspector()->lookPicker()->control(); };
    SegmentButton* first = lookControl()->button(0);
    // The point is kept in global coordinates, so it stays valid while the workspace is destroyed
    // and rebuilt.
    const QPoint resting = first->mapToGlobal(first->rect().center());

    // The pointer rests where the look's first segment will be while the workspace comes back.
    model.signOut();
    // The pointer is placed while the sign-in page is shown, so the rebuilt workspace appears
    // under it with no mouse movement.
    QCursor::setPos(resting);
    QCoreApplication::processEvents();
    completeASignIn();
    ASSERT_TRUE(runEventsUntil([&] { return view.page() == ContentView::Page::workspace; })) << model.authMessage();
    SegmentedControl* look = lookControl();
    // This first confirms that the new look segment really lies under the pointer, so the hover
    // check below is meaningful.
    ASSERT_EQ(view.childAt(view.mapFromGlobal(resting)), look->button(0));
    for (int index = 0; index < int(look->segments().size()); ++index) {
        // Only the segment under the pointer reports hovering, although no mouse-move event
        // reached it.
        EXPECT_EQ(look->button(index)->isHovering(), index == 0) << look->button(index)->text().toStdString();
    }
}
