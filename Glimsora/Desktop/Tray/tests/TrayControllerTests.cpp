/*
 * Drives TrayController on a model from ModelBindingFixture. The tests check that window rows,
 * menu entries, the symbol and the status follow the model, and that picks and actions reach the
 * model, the saved settings file, the extension manager and the update callback. They also cover
 * the camera approval path, when the popup closes, and what the tray does while the user's
 * settings are still loading. The controller is built lazily, so each test can set up the model
 * first.
 */
#include "Glimsora/Desktop/TestSupport/ModelBindingFixture.hpp"
#include "Glimsora/Desktop/Tray/TrayController.hpp"
#include "Glimsora/Desktop/Tray/MenuBarContentView.hpp"

#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

class TrayControllerTest : public ModelBindingFixture {
protected:
    TrayController& controller() {
        if (!controller_) {
            // Built on first use; its update-check callback only counts calls, for the actions
            // test.
            controller_ = std::make_unique<TrayController>(model(), extensionManager(), [this] { ++updateChecks_; });
        }
        return *controller_;
    }
    MenuBarContentView& content() { return controller().icon().content(); }

    // The titles of the checked rows of the window and of the checked entries of the menu.
    std::pair<std::vector<QString>, std::vector<QString>> checkmarks() {
        std::vector<QString> rows;
        // The window's look and sharpen rows come first, then every checked menu entry, so the two
        // lists can be compared.
        for (const auto* list : {&content().lookRows(), &content().sharpenRows()}) {
            for (const MenuPresetRow* row : *list) {
                if (row->isSelected()) rows.push_back(row->title());
            }
        }
        std::vector<QString> entries;
        for (const QAction* action : controller().icon().contextMenu().actions()) {
            if (action->isChecked()) entries.push_back(action->text());
        }
        return {rows, entries};
    }

    void TearDown() override {
        // The controller is dropped first, since it was built on the fixture's model and extension
        // manager.
        controller_.reset();
        ModelBindingFixture::TearDown();
    }

    std::unique_ptr<TrayController> controller_;
    int updateChecks_ = 0;
};

TEST_F(TrayControllerTest, RowsSymbolAndStatusFollowTheModel) {
    GlimsoraAppModel& model = signedInModel();
    // Created after sign-in, so the controller starts from the signed-in model.
    controller();
    model.changeLookPreset(LookPresetId::studio);
    model.changeSharpen(QualityPresetId::crisp);
    using Titles = std::vector<QString>;
    // Window and menu both tick Studio and Strong; crisp shows as "Strong".
    EXPECT_EQ(checkmarks(), std::make_pair(Titles{"Studio", "Strong"}, Titles{"Studio", "Strong"}));
    EXPECT_EQ(controller().icon().state().symbol, "sparkles");
    EXPECT_EQ(content().statusWord(), "On");

    model.changeLookPreset(LookPresetId::natural);
    EXPECT_EQ(checkmarks(), std::make_pair(Titles{"Natural", "Strong"}, Titles{"Natural", "Strong"}));

    // The virtual camera in use shows on the icon and in the header.
    writeActivity(true);
    // Activity arrives asynchronously, so the test waits for the model before checking the icon
    // and header.
    ASSERT_TRUE(runEventsUntil([&] { return model.activity().active; }));
    // An active camera switches the symbol to "video.fill" and the word to "Active".
    EXPECT_EQ(controller().icon().state().symbol, "video.fill");
    EXPECT_EQ(content().statusWord(), "Active");
}

TEST_F(TrayControllerTest, PicksReachTheModelAndAreSaved) {
    GlimsoraAppModel& model = signedInModel();
    model.changeLookPreset(LookPresetId::natural);
    // The first content() call creates the controller. Row 2 is Polished and row 1 is Light, the
    // subtle quality.
    QTest::mouseClick(content().lookRows()[2], Qt::LeftButton);
    QTest::mouseClick(content().sharpenRows()[1], Qt::LeftButton);
    EXPECT_EQ(model.settings().lookPreset, LookPresetId::polished);
    EXPECT_EQ(model.settings().filter.quality, QualityPresetId::subtle);
    // The file is checked only once saving reports saved, so the picks must have been written.
    ASSERT_TRUE(runEventsUntil([&] { return model.saveState() == SaveState::saved; }));
    EXPECT_EQ(settingsFile().lookPreset, LookPresetId::polished);
    EXPECT_EQ(settingsFile().filter.quality, QualityPresetId::subtle);

    // "None" turns retouching off: the word and the symbol say so.
    QTest::mouseClick(content().lookRows()[0], Qt::LeftButton);
    EXPECT_FALSE(model.settings().filter.enabled);
    EXPECT_EQ(content().statusWord(), "Off");
    EXPECT_EQ(controller().icon().state().symbol, "sparkles.slash");

    // The context menu's entries take the same way.
    for (QAction* action : controller().icon().contextMenu().actions()) {
        // A menu entry must change the model just as a row click does.
        if (action->text() == "Studio") action->trigger();
    }
    EXPECT_EQ(model.settings().lookPreset, LookPresetId::studio);
}

TEST_F(TrayControllerTest, ActionsReachTheirObjects) {
    GlimsoraAppModel& model = signedInModel();
    QSignalSpy openings(&model, &GlimsoraAppModel::mainWindowRequested);
    const std::vector<MenuActionRow*>& actions = content().actionRows();
    // Rows 0 to 2 are open, repair and update check; repair must yield a single activation
    // request, and the update check must call the callback once.
    QTest::mouseClick(actions[0], Qt::LeftButton);
    QTest::mouseClick(actions[1], Qt::LeftButton);
    QTest::mouseClick(actions[2], Qt::LeftButton);
    EXPECT_EQ(openings.count(), 1);
    ASSERT_EQ(requests_->requests.size(), 1u);
    EXPECT_EQ(requests_->requests[0]->kind(), sysext::Request::Kind::activation);
    EXPECT_EQ(updateChecks_, 1);
}

// Started at login after a restart, the tray is all the user sees: it shows that the camera needs
// approval rather than a silent "On", and its "Install or repair camera" opens the password dialog.
using CameraApprovalTrayTest = TrayControllerTest;

// The first request is answered with found properties, which leads to a second request. That one
// answers that it needs approval, so the model's health becomes needsApproval.
TEST_F(CameraApprovalTrayTest, ACameraAwaitingApprovalShowsAndTheTrayApprovesIt) {
    GlimsoraAppModel& model = signedInModel();
    SystemExtensionManager& manager = extensionManager();
    model.attach(manager);
    controller();
    manager.activateIfNeeded();
    answer(0, [](auto& d, const sysext::Request& r) { d.requestFoundProperties(r, {}); });
    ASSERT_TRUE(runEventsUntil([&] { return requests_->requests.size() == 2; }));
    answer(1, [](auto& d, const sysext::Request& r) { d.requestNeedsUserApproval(r); });
    ASSERT_TRUE(runEventsUntil([&] { return model.extensionHealth() == ExtensionHealth::needsApproval; }));
    // The word, the orange dot and the shield symbol must show the need for approval, with no
    // dialog asked yet.
    EXPECT_EQ(content().statusWord(), "Approve camera");
    EXPECT_EQ(content().statusColor(), BrandTheme::orange());
    EXPECT_EQ(traySymbol(controller().icon().state()), "shield.lefthalf.filled");
    EXPECT_EQ(approvalsAsked_, 0) << "no dialog opens by itself at login";

    // The repair row sends a third request. Answering it with needs-approval asks for the dialog
    // once, and finishing it makes the extension active, so the tray returns to "On" and sparkles.
    QTest::mouseClick(content().actionRows()[1], Qt::LeftButton);
    ASSERT_EQ(requests_->requests.size(), 3u);
    answer(2, [](auto& d, const sysext::Request& r) { d.requestNeedsUserApproval(r); });
    ASSERT_TRUE(runEventsUntil([&] { return approvalsAsked_ == 1; })) << "the password dialog opens";
    answer(2, [](auto& d, const sysext::Request& r) { d.requestDidFinish(r, sysext::resultCompleted); });
    ASSERT_TRUE(runEventsUntil([&] { return model.extensionHealth() == ExtensionHealth::active; }));
    EXPECT_EQ(content().statusWord(), "On");
    EXPECT_EQ(traySymbol(controller().icon().state()), "sparkles");
}

using TrayWindowClosingTest = TrayControllerTest;

TEST_F(TrayWindowClosingTest, OpeningTheMainWindowClosesTheTrayWindowAndAPickDoesNot) {
    GlimsoraAppModel& model = signedInModel();
    QSignalSpy openings(&model, &GlimsoraAppModel::mainWindowRequested);
    TrayIcon& icon = controller().icon();
    // openWindow must show the popup right away.
    icon.openWindow();
    ASSERT_TRUE(icon.popup().isVisible());

    QTest::mouseClick(content().lookRows()[2], Qt::LeftButton);
    // A preset pick leaves the popup open.
    EXPECT_TRUE(icon.popup().isVisible()) << "a pick keeps the window open for the next";

    // "Open Glimsora" emits one request and hides the popup.
    QTest::mouseClick(content().actionRows()[0], Qt::LeftButton);
    EXPECT_EQ(openings.count(), 1);
    EXPECT_FALSE(icon.popup().isVisible()) << "the tray window stays over the main window";
}

// While the user's settings load the tray says so and takes no pick, rather than tick the
// defaults as the user's choice and drop the click.
using SettingsLoadingFaults = TrayControllerTest;

TEST_F(SettingsLoadingFaults, TheTrayWaitsForTheUsersSettings) {
    // The user's settings are saved beforehand, and the backend holds the document, so loading
    // stays pending until released.
    SettingsStore().save(usersSettings());
    backend_.hold(documentPath);
    storeSignedInSession();
    model().start();
    // Waits until the held document request is made, so the model is in its loading state.
    ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(documentPath).size() == 1; }));
    const auto presetEntriesEnabled = [this] {
        std::vector<bool> enabled;
        for (const auto* list : {&content().lookRows(), &content().sharpenRows()}) {
            for (const MenuPresetRow* row : *list) enabled.push_back(row->isEnabled());
        }
        for (const QAction* action : controller().icon().contextMenu().actions()) {
            if (action->isCheckable()) enabled.push_back(action->isEnabled());
        }
        return enabled;
    };
    using Titles = std::vector<QString>;
    EXPECT_EQ(content().statusWord(), "Loading");
    EXPECT_EQ(checkmarks(), std::make_pair(Titles{}, Titles{})) << "the defaults are not ticked as the user's";
    // Sixteen entries are expected: the window's eight preset rows and eight checkable menu
    // entries, all disabled while loading.
    EXPECT_EQ(presetEntriesEnabled(), std::vector<bool>(16, false));
    QSignalSpy looks(&content(), &MenuBarContentView::lookPresetChosen);
    QTest::mouseClick(content().lookRows()[3], Qt::LeftButton);
    // A click on a disabled row emits nothing, so the pick is not taken.
    EXPECT_EQ(looks.count(), 0);

    // After the release the model finishes loading; the test waits until saving reports saved.
    backend_.release(documentPath);
    ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::saved; }));
    EXPECT_EQ(content().statusWord(), "On");
    // The ticks now come from the user's saved settings, Polished and Strong, and every preset
    // entry is enabled again.
    EXPECT_EQ(checkmarks(), std::make_pair(Titles{"Polished", "Strong"}, Titles{"Polished", "Strong"}));
    EXPECT_EQ(presetEntriesEnabled(), std::vector<bool>(16, true));
}

} // namespace
