#pragma once

#include <QAbstractButton>

namespace glimsora {

// One cell of a segmented control or tone grid: a one-line label, semibold ink while selected,
// medium mute otherwise and ink under the pointer. The selected look behind it is drawn by its
// container (the control's thumb) or, for tone chips, by `ToneChip` itself.
// Reports the selection to assistive technology as its checked state; a click never toggles it.
// Space and Enter pick it.
class SegmentButton : public QAbstractButton {
    Q_OBJECT

public:
    SegmentButton(const QString& label, bool selected, qreal verticalPadding, QWidget* parent = nullptr);

    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);
    bool isHovering() const { return hovering_; }
    // The label's colour now: ink while selected or hovered, mute otherwise.
    QColor labelColor() const;

    // The height of a cell with `verticalPadding` above and below its label.
    static int cellHeight(qreal verticalPadding);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Paints what lies behind the label; nothing for a segment.
    virtual void paintBackground(QPainter& painter);
    // The cell's rounded shape, which the focus ring follows.
    virtual QRectF shape() const;

private:
    void updateFont();

    qreal verticalPadding_;
    bool hovering_ = false;
};

} // namespace glimsora
