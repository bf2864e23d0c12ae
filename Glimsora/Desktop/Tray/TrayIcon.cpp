#include "Glimsora/Desktop/Tray/TrayIcon.hpp"

#include "Glimsora/AppCore/Model/Presets.hpp"
#include "Glimsora/Desktop/Controls/FocusScrolling.hpp"
#include "Glimsora/Desktop/Icons/SymbolImage.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Tray/MenuBarContentView.hpp"
#include "Platform/WindowSystem/TrayPanel.hpp"
#include "Platform/WindowSystem/WindowSystem.hpp"

#include <QActionGroup>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace glimsora {
namespace {

constexpr int iconGap = 4;
constexpr int screenInset = 8;
// Qt's name for the window of a tray icon.
const QLatin1String iconWindowName("QSystemTrayIconSysWindow");

QIcon trayPicture(const QString& symbol, windowing::PanelTone tone) {
    const QColor& color = tone == windowing::PanelTone::dark ? BrandTheme::paper() : BrandTheme::ink();
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48}) icon.addPixmap(SymbolImage::pixmap(symbol, size, color));
    return icon;
}

} // namespace

QPoint trayWindowPosition(const QRect& iconGeometry, const QRect& available, const QSize& windowSize) {
    QPoint position;
    if (iconGeometry.isValid() && !iconGeometry.isEmpty()) {
        position.setX(iconGeometry.center().x() - windowSize.width() / 2);
        const bool iconInUpperHalf = iconGeometry.center().y() < available.center().y();
        position.setY(iconInUpperHalf ? iconGeometry.y() + iconGeometry.height() + iconGap
                                      : iconGeometry.y() - windowSize.height() - iconGap);
    } else {
        position = QPoint(available.x() + available.width() - windowSize.width() - screenInset,
                          available.y() + screenInset);
    }
    const int maxX = available.x() + available.width() - windowSize.width();
    const int maxY = available.y() + available.height() - windowSize.height();
    position.setX(std::clamp(position.x(), available.x(), std::max(available.x(), maxX)));
    position.setY(std::clamp(position.y(), available.y(), std::max(available.y(), maxY)));
    return position;
}

TrayIcon::TrayIcon(QObject* parent) : QObject(parent), popup_(std::make_unique<QWidget>(nullptr, Qt::Popup)) {
    auto* layout = new QVBoxLayout(popup_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    content_ = new MenuBarContentView;
    // Taller than a small or large-scaled screen leaves, the rows scroll, the focused one into view.
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->setWidget(content_);
    scrollFocusIntoView(*scroll_);
    layout->addWidget(scroll_);
    popup_->setWindowTitle("Glimsora");

    buildMenu();
    icon_.setContextMenu(menu_.get());
    icon_.setToolTip("Glimsora");
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) openWindow();
    });
    // The rows that bring up another window close this one, which would stay above it; a pick of
    // a preset leaves it open for the next.
    for (auto opensAnotherWindow : {&MenuBarContentView::openRequested, &MenuBarContentView::updateCheckRequested}) {
        connect(content_, opensAnotherWindow, popup_.get(), &QWidget::hide);
    }
    connect(&panelToneWatcher_, &windowing::PanelToneWatcher::toneChanged, this, &TrayIcon::followPanel);
    QGuiApplication::instance()->installEventFilter(this);
    setState(state_);
}

TrayIcon::~TrayIcon() {
    icon_.hide();
    icon_.setContextMenu(nullptr);
}

bool TrayIcon::show() {
    // Shown even without a tray: Qt docks a shown icon in whichever tray takes the tray selection
    // later (a tray host started after us, or restarted).
    icon_.show();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::setState(const TrayState& state) {
    state_ = state;
    if (const QString symbol = traySymbol(state); shownSymbol_ != symbol) {
        shownSymbol_ = symbol;
        updatePicture();
    }
    content_->setState(state);
    // A reason that comes or goes while the window is open (a repair started from it that
    // failed) changes its height.
    if (popup_->isVisible()) placeWindow();
    updateMenu();
}

void TrayIcon::setPanelTone(windowing::PanelTone tone) {
    if (tone == panelTone_) return;
    panelTone_ = tone;
    updatePicture();
}

void TrayIcon::updatePicture() {
    icon_.setIcon(trayPicture(shownSymbol_, panelTone_));
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && watched->objectName() == iconWindowName) followPanel();
    return QObject::eventFilter(watched, event);
}

const QWindow* TrayIcon::embeddedWindow() const {
    for (const QWindow* window : QGuiApplication::allWindows()) {
        if (window->objectName() == iconWindowName && window->isVisible()) return window;
    }
    return nullptr;
}

void TrayIcon::followPanel() {
    // The desktop's name says little of a panel's colours, which the tray shows us.
    const QWindow* window = embeddedWindow();
    const std::optional<windowing::PanelTone> read = window ? windowing::x11TrayTone(*window) : std::nullopt;
    setPanelTone(read.value_or(panelToneWatcher_.tone()));
}

QRect TrayIcon::iconGeometry() const {
    // Qt knows the icon's place only in the tray's own coordinates when the tray embedded the
    // icon's window (the X11 tray protocol); the window server knows where it is on screen.
    if (const QWindow* window = embeddedWindow()) {
        if (const auto onScreen = windowing::geometryOnScreen(*window)) return *onScreen;
    }
    return icon_.geometry();
}

void TrayIcon::placeWindow() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect iconGeometry = this->iconGeometry();
    if (const QScreen* iconScreen = QGuiApplication::screenAt(iconGeometry.center()); iconScreen && iconGeometry.isValid()) {
        screen = iconScreen;
    }
    if (screen) {
        // No window manager keeps a pop-up within the screen's free area: it is fitted here.
        const QRect available = screen->availableGeometry();
        const QSize content =
            content_->sizeHint().expandedTo(content_->minimumSize()).boundedTo(content_->maximumSize());
        const bool scrolls = content.height() > available.height();
        const QSize size(content.width() + (scrolls ? scroll_->verticalScrollBar()->sizeHint().width() : 0),
                         std::min(content.height(), available.height()));
        popup_->setFixedSize(size);
        popup_->move(trayWindowPosition(iconGeometry, available, size));
    }
}

void TrayIcon::openWindow() {
    placeWindow();
    // It opens at its top, as a menu does, wherever it was scrolled to when it closed.
    scroll_->verticalScrollBar()->setValue(0);
    popup_->show();
    popup_->raise();
    popup_->activateWindow();
    // The keys reach the rows from the start: Tab and the arrows walk them from the top.
    content_->setFocus(Qt::PopupFocusReason);
}

void TrayIcon::buildMenu() {
    menu_ = std::make_unique<QMenu>();
    const auto group = [this](const QString& caption, const auto& presets, std::vector<QAction*>& actions,
                              auto signal) {
        menu_->addSection(caption);
        auto* choices = new QActionGroup(menu_.get());
        // The custom look has no entry, so no entry may be checked.
        choices->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        for (const auto& preset : presets) {
            QAction* action = menu_->addAction(QString::fromStdString(preset.label));
            action->setCheckable(true);
            choices->addAction(action);
            actions.push_back(action);
            connect(action, &QAction::triggered, content_,
                    [content = content_, signal, id = preset.id] { emit(content->*signal)(id); });
        }
    };
    group("Retouch", glimsoraLookPresets(), lookActions_, &MenuBarContentView::lookPresetChosen);
    group("Sharpen", glimsoraSharpenPresets(), sharpenActions_, &MenuBarContentView::sharpenChosen);
    menu_->addSeparator();
    connect(menu_->addAction("Open Glimsora"), &QAction::triggered, content_, &MenuBarContentView::openRequested);
    connect(menu_->addAction("Install or repair camera"), &QAction::triggered, content_,
            &MenuBarContentView::repairRequested);
    connect(menu_->addAction("Check for updates"), &QAction::triggered, content_,
            &MenuBarContentView::updateCheckRequested);
    connect(menu_->addAction("Quit Glimsora"), &QAction::triggered, content_, &MenuBarContentView::quitRequested);
}

void TrayIcon::updateMenu() {
    const bool takesChanges = settingsTakeChanges(state_);
    const auto& looks = glimsoraLookPresets();
    for (std::size_t index = 0; index < lookActions_.size(); ++index) {
        lookActions_[index]->setEnabled(takesChanges);
        lookActions_[index]->setChecked(takesChanges && looks[index].id == state_.lookPreset);
    }
    const auto& sharpens = glimsoraSharpenPresets();
    for (std::size_t index = 0; index < sharpenActions_.size(); ++index) {
        sharpenActions_[index]->setEnabled(takesChanges);
        sharpenActions_[index]->setChecked(takesChanges && sharpens[index].id == state_.quality);
    }
}

} // namespace glimsora
