#include "Glimsora/Desktop/CallCoach/CallCoachPanel.hpp"

#include "Glimsora/Desktop/CallCoach/CallCoachView.hpp"
#include "Platform/WindowSystem/WindowSystem.hpp"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace glimsora {
namespace {

constexpr int cornerInset = 20;

} // namespace

CallCoachPanel::CallCoachPanel(CallCoachView* content)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      content_(content) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle("Glimsora");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The panel takes the card's size, which grows when its texts need more room.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(content_);
    layout->activate();
    // The window must exist before the window manager can be told where to show it.
    winId();
    if (QWindow* window = windowHandle()) windowing::showOnAllWorkspaces(*window);
}

void CallCoachPanel::orderFrontRegardless() {
    show();
    raise();
}

void CallCoachPanel::positionTopTrailing() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect visible = screen->availableGeometry();
    move(visible.x() + visible.width() - width() - cornerInset, visible.y() + cornerInset);
}

void CallCoachPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isVisible()) shapeWithoutCompositor();
}

void CallCoachPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (QWindow* window = windowHandle()) windowing::showOnAllWorkspaces(*window);
    shapeWithoutCompositor();
}

void CallCoachPanel::shapeWithoutCompositor() {
    if (windowing::compositorRunning()) {
        clearMask();
        return;
    }
    // Transparent pixels would show black: cut the window to the card instead.
    const int margin = CallCoachView::cardMargin;
    QPainterPath card;
    card.addRoundedRect(QRectF(rect().adjusted(margin, margin, -margin, -margin)), CallCoachView::cardRadius,
                        CallCoachView::cardRadius);
    setMask(QRegion(card.toFillPolygon().toPolygon()));
}

void CallCoachPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // A Wayland compositor places windows itself and must be asked to move one; elsewhere the
    // panel follows the pointer.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        if (QWindow* window = windowHandle(); window && window->startSystemMove()) return;
    }
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - pos();
}

void CallCoachPanel::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) move(event->globalPosition().toPoint() - dragOffset_);
}

void CallCoachPanel::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

} // namespace glimsora
