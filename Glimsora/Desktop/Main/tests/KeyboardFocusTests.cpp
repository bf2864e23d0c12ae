// The windows by keyboard alone: every stop of the Tab key shows that it has the focus, lies in
// view, and the stops come in the order a reader meets the controls.
#include "Glimsora/Desktop/Account/AccountView.hpp"
#include "Glimsora/Desktop/Controls/Settling.hpp"
#include "Glimsora/Desktop/Main/CameraControlView.hpp"
#include "Glimsora/Desktop/Main/ContentView.hpp"
#include "Glimsora/Desktop/Main/ControlRailPanel.hpp"
#include "Glimsora/Desktop/Main/DesktopWorkspaceParts.hpp"
#include "Glimsora/Desktop/Main/GlimsoraAppDelegate.hpp"
#include "Glimsora/Desktop/Main/PreviewOverlay.hpp"
#include "Glimsora/Desktop/Main/PreviewPanel.hpp"
#include "Glimsora/Desktop/Main/PreviewSurface.hpp"
#include "Glimsora/Desktop/Settings/SettingsView.hpp"
#include "Glimsora/Desktop/Shell/BrandAppearance.hpp"
#include "Glimsora/Desktop/TestSupport/KeyboardStops.hpp"
#include "Glimsora/Desktop/TestSupport/ModelBindingFixture.hpp"
#include "Glimsora/Desktop/Controls/NoticeBanner.hpp"
#include "Glimsora/Desktop/Tray/MenuBarContentView.hpp"
#include "Glimsora/Desktop/Tray/TrayIcon.hpp"
#include "Glimsora/Desktop/Updates/UpdateWindow.hpp"

#include <QSignalSpy>

#include <QStyle>

#include <set>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

// The stops as a reader meets them: the column left of `secondColumn` first, then the one from
// it on; in each, row by row from the top, and along a row from the left.
std::vector<QWidget*> inReadingOrder(std::vector<QWidget*> widgets, const QWidget& window, int secondColumn) {
    const auto key = [&](const QWidget* widget) {
        const QPoint at = widget->mapTo(&window, QPoint());
        return std::tuple(at.x() >= secondColumn, at.y(), at.x());
    };
    std::stable_sort(widgets.begin(), widgets.end(), [&](QWidget* a, QWidget* b) { return key(a) < key(b); });
    return widgets;
}

// One line per widget, for comparing orders.
std::string described(const std::vector<QWidget*>& widgets) {
    QStringList names;
    for (const QWidget* widget : widgets) names << describeStop(widget);
    return names.join('\n').toStdString();
}

// Checks the Tab key's round through the active `window`: every control that takes the focus by
// Tab comes once, in view, with a focus mark, and in the reading order of columns split at
// `secondColumn`. Gives the number of stops.
std::size_t checkKeyboardRound(QWidget& window, int secondColumn) {
    const std::vector<QWidget*> reachable = reachableByTab(window);
    std::vector<QWidget*> visited;
    for (const KeyboardStop& stop : tabThrough(window)) {
        SCOPED_TRACE(describeStop(stop.widget).toStdString());
        visited.push_back(stop.widget);
        EXPECT_EQ(stop.shown, stop.place) << "the focused control is not wholly in view";
        EXPECT_GE(changedPixels(stop.focused, stop.unfocused), 12) << "no focus mark";
        EXPECT_GE(focusMarkDepth(stop), 2) << "no ring of 2 px";
    }
    EXPECT_EQ(std::set<QWidget*>(visited.begin(), visited.end()), std::set<QWidget*>(reachable.begin(), reachable.end()))
        << "visited:\n" << described(visited) << "\nreachable:\n" << described(reachable);
    EXPECT_EQ(std::set<QWidget*>(visited.begin(), visited.end()).size(), visited.size()) << "a stop came twice";
    if (visited.empty()) return 0;
    // Tab goes round: the round that starts at the first control in reading order.
    const std::vector<QWidget*> expected = inReadingOrder(visited, window, secondColumn);
    std::rotate(visited.begin(), std::find(visited.begin(), visited.end(), expected.front()), visited.end());
    EXPECT_EQ(described(visited), described(expected));
    return visited.size();
}

// The app's own look while it lives (Fusion with the brand's palette and font): the focus marks of
// Qt's own controls come from it.
class BrandLook {
public:
    BrandLook()
        : style_(QApplication::style()->name()), palette_(QApplication::palette()), font_(QApplication::font()) {
        applyBrandAppearance(*qApp);
    }
    ~BrandLook() {
        QApplication::setStyle(style_);
        QApplication::setPalette(palette_);
        QApplication::setFont(font_);
    }

private:
    QString style_;
    QPalette palette_;
    QFont font_;
};

} // namespace

class KeyboardFocusFaults : public ModelBindingFixture {
protected:
    BrandLook look_;
};

TEST_F(KeyboardFocusFaults, EveryStopOfTheMainWindowShowsItsFocusInViewAndInReadingOrder) {
    GlimsoraAppModel& model = signedInModel();
    // Run from a downloads folder, the inspector offers the move to ~/Applications; without face
    // models the preview fails and offers "Try again".
    SystemExtensionManager& manager = extensionManager("home/Downloads/Glimsora");
    GlimsoraAppDelegate app(model, manager, desktopWorkspaceParts(), {});
    app.showMainWindow();
    MainWindow& window = *app.mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* content = static_cast<ContentView*>(window.centralWidget());
    ASSERT_TRUE(runEventsUntil([&] {
        const CameraControlView* workspace = content->workspace();
        return workspace && model.extensionHealth() == ExtensionHealth::notInApplications &&
               workspace->previewPanel()->surface()->overlayKind() == PreviewOverlayKind::failure &&
               workspace->findChild<NoticeBanner*>() && workspace->findChild<NoticeBanner*>()->isVisible();
    }));
    ASSERT_TRUE(waitUntilSettled(window));
    // The switch, the card's button, the call-test chips, the account, the banner's action, the
    // camera picker and every segment and tone chip.
    const int inspectorLeft = content->workspace()->inspector()->mapTo(&window, QPoint()).x();
    EXPECT_GE(checkKeyboardRound(window, inspectorLeft), 25u);
}

TEST_F(KeyboardFocusFaults, TheAccountPageTakesTheKeyboardAndEscapeOrAltLeftGoBackToTheCamera) {
    GlimsoraAppModel& model = signedInModel();
    GlimsoraAppDelegate app(model, extensionManager(), desktopWorkspaceParts(), {});
    app.showMainWindow();
    MainWindow& window = *app.mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* content = static_cast<ContentView*>(window.centralWidget());
    const struct {
        const char* name;
        QKeyCombination key;
    } backKeys[] = {{"Escape", QKeyCombination(Qt::Key_Escape)}, {"Alt+Left", Qt::ALT | Qt::Key_Left}};
    for (const auto& [name, key] : backKeys) {
        SCOPED_TRACE(name);
        model.setShowingAccount(true);
        ASSERT_TRUE(runEventsUntil([&] { return content->findChild<AccountView*>() && !content->workspace(); }));
        ASSERT_TRUE(waitUntilSettled(window));
        // The camera view that slid away goes at the next turn of an event loop.
        ASSERT_TRUE(runEventsUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !content->findChild<CameraControlView*>();
        }));
        // Back, Copy support ID and Sign out.
        EXPECT_EQ(checkKeyboardRound(window, window.width()), 3u);

        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, key.key(),
                        key.keyboardModifiers());
        EXPECT_TRUE(runEventsUntil([&] { return !model.showingAccount() && content->workspace(); }))
            << name << " left the account page open";
        ASSERT_TRUE(waitUntilSettled(window));
    }
}

TEST_F(KeyboardFocusFaults, EveryStopOfSettingsAndTheUpdateWindowShowsItsFocusInViewAndInReadingOrder) {
    // Signing in builds "Sign out" anew, after the controls below it.
    SettingsView settings;
    settings.setState({AuthPhase::signedIn(GlimsoraUser{"uid-1", std::string("ana.lima@example.com")}), true, true,
                       "Glimsora camera extension is active."});
    // Notes long enough to scroll take the focus too.
    QString notes;
    for (int line = 0; line < 40; ++line) notes += QStringLiteral("A change worth a line of its own.\n");
    UpdateWindow update;
    update.setResult({UpdateCheckResult::Outcome::updateAvailable, UpdateCheckKind::userInitiated,
                      UpdateFeedEntry{"1.5.0", *foundation::URL::parse("https://glimsora.app/download"), notes.toStdString()},
                      "Glimsora 1.5.0 is available", "You have version 1.4.0."});
    const struct {
        const char* name;
        QWidget& window;
        std::size_t stops;
    } windows[] = {{"Settings", settings, 6}, {"update", update, 3}};
    for (const auto& [name, window, stops] : windows) {
        SCOPED_TRACE(name);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        EXPECT_EQ(checkKeyboardRound(window, window.width()), stops);
        window.hide();
    }
}

TEST_F(KeyboardFocusFaults, TheTrayWindowTakesTabArrowsEnterSpaceAndEscape) {
    TrayIcon icon;
    TrayState state;
    state.loadState = LoadState::ready;
    icon.setState(state);
    icon.openWindow();
    QWidget& window = icon.popup();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    MenuBarContentView& content = icon.content();
    const std::size_t rows = content.lookRows().size() + content.sharpenRows().size() + content.actionRows().size();
    EXPECT_EQ(checkKeyboardRound(window, window.width()), rows);

    // Down and Up walk the rows as Tab does.
    MenuPresetRow* first = content.lookRows().front();
    first->setFocus(Qt::TabFocusReason);
    QTest::keyClick(first, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), content.lookRows()[1]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), first);

    QSignalSpy looks(&content, &MenuBarContentView::lookPresetChosen);
    QSignalSpy checks(&content, &MenuBarContentView::updateCheckRequested);
    const struct {
        QAbstractButton* row;
        Qt::Key key;
        QSignalSpy& reported;
    } presses[] = {{content.lookRows()[1], Qt::Key_Space, looks},
                   {content.lookRows()[2], Qt::Key_Return, looks},
                   {content.actionRows()[2], Qt::Key_Enter, checks}};
    for (const auto& [row, key, reported] : presses) {
        SCOPED_TRACE(describeStop(row).toStdString());
        const qsizetype before = reported.count();
        row->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row, key);
        EXPECT_EQ(reported.count(), before + 1);
    }

    icon.openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window, Qt::Key_Escape);
    EXPECT_TRUE(runEventsUntil([&] { return !window.isVisible(); })) << "Escape left the tray window open";
}
