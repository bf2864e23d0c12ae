#pragma once

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

namespace glimsora {

// The indeterminate progress indicator: a turning arc, small (16 px) or large (32 px). It turns
// only while visible.
class ProgressSpinner : public QWidget {
    Q_OBJECT

public:
    enum class Size { small, large };

    explicit ProgressSpinner(Size size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer turn_;
    int angle_ = 0;
};

// The small on/off switch: a capsule track (accent when on) with a white knob, and room around
// the track for the focus ring.
class SmallSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit SmallSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace glimsora
