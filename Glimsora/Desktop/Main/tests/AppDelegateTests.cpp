// The application's delegate as later starts and the keyboard reach it.

#include "Glimsora/Desktop/Main/GlimsoraAppDelegate.hpp"
#include "Glimsora/Desktop/Main/tests/DesktopModelFixture.hpp"

#include <QEvent>

#include <memory>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

// Counts a window's raises: QWidget::raise() tells the window with a ZOrderChange event.
class RaiseCounter : public QObject {
public:
    explicit RaiseCounter(QWidget& window) { window.installEventFilter(this); }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ZOrderChange) ++count_;
        return false;
    }

private:
    int count_ = 0;
};

// The delegate over a model whose preview loads no face models, with its main window open.
class AppDelegateFixture : public DesktopModelFixture {
protected:
    GlimsoraAppDelegate& launchedDelegate() {
        PreviewEngineDependencies preview = PreviewEngineDependencies::standard();
        preview.modelFolders = [] { return std::vector<std::filesystem::path>{}; };
        GlimsoraAppModel& model = modelWithPreview(preview);
        manager_ = std::make_unique<SystemExtensionManager>(SystemExtensionManager::Dependencies::standard());
        delegate_ = std::make_unique<GlimsoraAppDelegate>(model, *manager_, WorkspaceParts{},
                                                          GlimsoraAppDelegate::Commands{});
        delegate_->launch({}, /*trayShown=*/true);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(delegate_->mainWindow(), 10000));
        return *delegate_;
    }
    void TearDown() override {
        delegate_.reset();
        manager_.reset();
        DesktopModelFixture::TearDown();
    }

    std::unique_ptr<SystemExtensionManager> manager_;
    std::unique_ptr<GlimsoraAppDelegate> delegate_;
};

using HandOverPeerFault = AppDelegateFixture;

TEST_F(HandOverPeerFault, StartsInALoopRaiseTheMainWindowOnceAndOnceMoreAfterThem) {
    GlimsoraAppDelegate& app = launchedDelegate();
    ASSERT_NE(app.mainWindow(), nullptr);
    const RaiseCounter raises(*app.mainWindow());
    for (int start = 0; start < 1000; ++start) app.handleArguments({});
    EXPECT_EQ(raises.count(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return raises.count() == 2; }, 5000)) << "the loop's last start was dropped";
    QTest::qWait(1500);
    EXPECT_EQ(raises.count(), 2);
}

} // namespace
