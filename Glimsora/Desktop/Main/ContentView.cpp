#include "Glimsora/Desktop/Main/ContentView.hpp"

#include "Glimsora/AppModel/GlimsoraAppModel.hpp"
#include "Glimsora/Desktop/Controls/ProgressSpinner.hpp"
#include "Glimsora/Desktop/Controls/ReadingOrder.hpp"
#include "Glimsora/Desktop/Main/AuthStartView.hpp"
#include "Glimsora/Desktop/Main/CameraControlView.hpp"
#include "Glimsora/Desktop/Main/ControlRailHeader.hpp"
#include "Glimsora/Desktop/Main/ControlRailPanel.hpp"
#include "Glimsora/Desktop/Main/WindowVisibilityReporter.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

#include <QGraphicsOpacityEffect>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace glimsora {

namespace {

// The account screen's slide: about the design's spring of 0.28 s.
constexpr int slideMilliseconds = 280;

QWidget* makeRestoringView(QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setAutoFillBackground(true);
    QPalette background = view->palette();
    background.setColor(QPalette::Window, BrandTheme::paper());
    view->setPalette(background);
    auto* centre = new QVBoxLayout(view);
    centre->addWidget(new ProgressSpinner(ProgressSpinner::Size::large, view), 0, Qt::AlignCenter);
    return view;
}

void fade(QWidget* widget, qreal progress) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (progress >= 1) {
        if (effect) widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(progress);
}

} // namespace

ContentView::ContentView(GlimsoraAppModel& model, SystemExtensionManager& extensionManager, WorkspaceParts parts,
                         QWidget* parent)
    : QWidget(parent), model_(model), extensionManager_(extensionManager), parts_(std::move(parts)) {
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, BrandTheme::paper());
    setPalette(background);

    new WindowVisibilityReporter(this, [this](bool visible) { model_.setWindowVisible(visible); });

    slide_.setDuration(slideMilliseconds);
    slide_.setEasingCurve(QEasingCurve::OutCubic);
    slide_.setStartValue(0.0);
    slide_.setEndValue(1.0);
    connect(&slide_, &QVariantAnimation::valueChanged, this, &ContentView::placePages);
    connect(&slide_, &QVariantAnimation::finished, this, [this] {
        if (leaving_) leaving_->deleteLater();
        leaving_ = nullptr;
        placePages();
    });

    connect(&model_, &GlimsoraAppModel::authPhaseChanged, this, &ContentView::showPhase);
    connect(&model_, &GlimsoraAppModel::showingAccountChanged, this, [this] { showAccount(true); });
    showPhase();
}

void ContentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (started_) return;
    started_ = true;
    // Each new root view (the window opened anew) connects and starts again; the model starts once.
    QTimer::singleShot(0, this, [this] {
        model_.attach(extensionManager_);
        model_.start();
        extensionManager_.activateIfNeeded();
    });
}

void ContentView::clearPages() {
    slide_.stop();
    for (QWidget* page : {static_cast<QWidget*>(restoring_), static_cast<QWidget*>(signIn_),
                          static_cast<QWidget*>(workspace_), static_cast<QWidget*>(account_),
                          static_cast<QWidget*>(leaving_)}) {
        if (!page) continue;
        page->hide();
        page->deleteLater();
    }
    restoring_ = nullptr;
    signIn_ = nullptr;
    workspace_ = nullptr;
    account_ = nullptr;
    leaving_ = nullptr;
}

void ContentView::showPhase() {
    // A change of phase replaces the page at once, without a transition.
    clearPages();
    QWidget* arriving = nullptr;
    switch (model_.authPhase().kind()) {
    case AuthPhase::Case::restoring:
        page_ = Page::restoring;
        restoring_ = makeRestoringView(this);
        arriving = restoring_;
        break;
    case AuthPhase::Case::signedOut:
        page_ = Page::signIn;
        signIn_ = new AuthStartView(model_, this);
        arriving = signIn_;
        break;
    case AuthPhase::Case::signedIn:
        showAccount(false);
        break;
    }
    placePages();
    if (arriving) arriving->show();
}

void ContentView::showAccount(bool animated) {
    if (model_.authPhase().kind() != AuthPhase::Case::signedIn) return;
    const bool wantsAccount = model_.showingAccount() && parts_.accountView;
    if (wantsAccount ? account_ != nullptr : workspace_ != nullptr) return;
    slide_.stop();
    if (leaving_) leaving_->deleteLater();
    leaving_ = wantsAccount ? static_cast<QWidget*>(workspace_) : account_.data();
    QWidget* arriving = nullptr;
    if (wantsAccount) {
        page_ = Page::account;
        account_ = parts_.accountView(model_, this);
        account_->raise();
        workspace_ = nullptr;
        arriving = account_;
    } else {
        page_ = Page::workspace;
        workspace_ = new CameraControlView(model_, parts_, this);
        // The account screen leaves over the returning workspace.
        if (leaving_) leaving_->raise();
        account_ = nullptr;
        arriving = workspace_;
    }
    // The keys go on from the account button that opened the page, not from the window's first
    // or last control, when the page that goes had them.
    const QWidget* focused = window()->focusWidget();
    const bool accountHadKeys = !wantsAccount && leaving_ && (!focused || leaving_->isAncestorOf(focused));
    if (animated && leaving_) {
        slide_.start();
    } else {
        if (leaving_) leaving_->deleteLater();
        leaving_ = nullptr;
    }
    placePages();
    arriving->show();
    if (accountHadKeys) workspace_->inspector()->header()->accountButton()->setFocus(Qt::OtherFocusReason);
}

// A new page shows only once placed here. A widget that appears under a resting pointer is told
// the pointer entered by the geometry it has at that moment, and not again when it moves; a page
// shown first would take its own size, and the pointer's hover would stay on whatever control lay
// there before the page was stretched to the view.
void ContentView::placePages() {
    const QRect full = rect();
    const qreal progress = isAccountSliding() ? slide_.currentValue().toReal() : 1.0;
    for (QWidget* page : {static_cast<QWidget*>(restoring_), static_cast<QWidget*>(signIn_)}) {
        if (page) page->setGeometry(full);
    }
    // The account screen moves in from the trailing edge (or back out to it) while the workspace
    // fades out (or in).
    if (page_ == Page::account) {
        if (account_) account_->setGeometry(full.translated(int((1 - progress) * full.width()), 0));
        if (leaving_) {
            leaving_->setGeometry(full);
            fade(leaving_, 1 - progress);
        }
    } else if (page_ == Page::workspace) {
        if (workspace_) {
            workspace_->setGeometry(full);
            fade(workspace_, progress);
        }
        if (leaving_) leaving_->setGeometry(full.translated(int(progress * full.width()), 0));
    }
}

bool ContentView::focusNextPrevChild(bool next) {
    // The pages build some controls late (the notice, the preview's card, rebuilt segments).
    orderFocusChain(*this);
    return QWidget::focusNextPrevChild(next);
}

void ContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placePages();
}

} // namespace glimsora
