#pragma once

#include "Glimsora/Desktop/Main/AuthStartView.hpp"
#include "Glimsora/Desktop/Main/CameraControlView.hpp"
#include "Glimsora/Desktop/Main/WorkspaceParts.hpp"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace glimsora {

class SystemExtensionManager;

// The main window's root: a large spinner while the stored sign-in is restored, the sign-in
// screen while nobody is signed in, and the workspace for a signed-in user, with the account
// screen sliding in over it on request. When first shown it connects the model to the extension
// manager and starts both; it tells the model whether the window can be seen.
class ContentView : public QWidget {
    Q_OBJECT

public:
    enum class Page { restoring, signIn, workspace, account };

    ContentView(GlimsoraAppModel& model, SystemExtensionManager& extensionManager, WorkspaceParts parts,
                QWidget* parent = nullptr);

    Page page() const { return page_; }
    // The widgets of the current page; null where the page shows none.
    QWidget* restoringView() const { return restoring_; }
    AuthStartView* signInView() const { return signIn_; }
    CameraControlView* workspace() const { return workspace_; }
    QWidget* accountView() const { return account_; }
    bool isAccountSliding() const { return slide_.state() == QAbstractAnimation::Running; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void showPhase();
    void showAccount(bool animated);
    void clearPages();
    void placePages();

    GlimsoraAppModel& model_;
    SystemExtensionManager& extensionManager_;
    WorkspaceParts parts_;
    Page page_ = Page::restoring;
    bool started_ = false;
    QPointer<QWidget> restoring_;
    QPointer<AuthStartView> signIn_;
    QPointer<CameraControlView> workspace_;
    QPointer<QWidget> account_;
    QPointer<QWidget> leaving_;
    QVariantAnimation slide_{this}; // a child, so that isAnimating finds it
};

} // namespace glimsora
