#pragma once

#include "Glimsora/Desktop/Theme/CardFrame.hpp"

namespace glimsora {

// The floating "Hold to compare" bar over the preview. The pointer presses the picture through
// it; the keyboard reaches it by Tab and holds it with Space or Enter, for as long as the key is
// down and the bar keeps the focus.
class HoldToCompareBar : public GlassCapsule {
    Q_OBJECT

public:
    explicit HoldToCompareBar(QWidget* parent = nullptr);

signals:
    void heldChanged(bool held);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setHeld(bool held);

    bool held_ = false;
};

} // namespace glimsora
