#pragma once

#include <QPoint>
#include <QWidget>

namespace glimsora {

class CallCoachView;

// The floating window that carries the call coach: borderless, above ordinary windows, on every
// workspace, never taking the keyboard focus or activating Glimsora, moved by dragging its
// background. With a compositor its corners are transparent; without one the window is cut to
// the card's rounded shape.
class CallCoachPanel : public QWidget {
public:
    explicit CallCoachPanel(CallCoachView* content);

    CallCoachView& content() const { return *content_; }

    // Shows the panel in front of other windows without activating the application.
    void orderFrontRegardless();
    // Places the panel 20 pixels inside the top-right corner of the primary screen's available
    // area; leaves it where it is when there is no screen.
    void positionTopTrailing();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void shapeWithoutCompositor();

    CallCoachView* content_;
    bool dragging_ = false;
    QPoint dragOffset_;
};

} // namespace glimsora
