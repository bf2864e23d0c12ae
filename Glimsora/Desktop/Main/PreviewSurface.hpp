#pragma once

#include "Glimsora/Desktop/Main/PreviewOverlay.hpp"
#include "Glimsora/Preview/PreviewTypes.hpp"

#include <QWidget>

#include <optional>

class QLabel;

namespace glimsora {

class HoldToCompareBar;
class GlimsoraAppModel;
class SymbolView;

// The live picture: the retouched frame in a rounded well (a camera placeholder without one),
// the overlay card for the preview's state and, while frames arrive, the floating "Hold to
// compare" bar. Pressing on the picture, or holding the bar by keyboard, shows the camera's own
// frame, mirrored like the retouched one, until the press ends or the frame goes away. Frames are painted straight from
// the engine's pixels, never copied.
class PreviewSurface : public QWidget {
    Q_OBJECT

public:
    explicit PreviewSurface(GlimsoraAppModel& model, QWidget* parent = nullptr);

    bool holdingOriginal() const { return holdingOriginal_; }
    bool hasFrame() const { return frame_.has_value(); }
    // Width over height of the frame, 16:9 without one.
    qreal aspectRatio() const;
    PreviewOverlayKind overlayKind() const { return overlayKind_; }
    PreviewCard* overlayCard() const { return overlayCard_; }
    HoldToCompareBar* floatingBar() const { return bar_; }
    QLabel* floatingBarLabel() const { return barLabel_; }
    SymbolView* floatingBarSymbol() const { return barSymbol_; }

signals:
    void aspectRatioChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void takeFrame();
    void refreshOverlay();
    void setHoldingOriginal(bool holding);
    void placeChildren();

    GlimsoraAppModel& model_;
    std::optional<PreviewFrame> frame_;
    bool holdingOriginal_ = false;
    PreviewOverlayKind overlayKind_ = PreviewOverlayKind::none;
    QString overlayText_;
    PreviewCard* overlayCard_ = nullptr;
    HoldToCompareBar* bar_;
    SymbolView* barSymbol_;
    QLabel* barLabel_;
};

// The 7 px dot of the preview's state: faint idle, accent starting, green running, orange
// stalled or failed.
class PreviewStatusDot : public QWidget {
    Q_OBJECT

public:
    explicit PreviewStatusDot(QWidget* parent = nullptr);

    void setState(PreviewStatusState state);
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PreviewStatusState state_ = PreviewStatusState::idle;
};

} // namespace glimsora
