/*
 * Builds one SegmentButton per segment in a stretched row, and paints the track and the thumb
 * behind them. A button's click goes through press(), which runs the caller's handler inside a
 * PressTransaction. If the caller answers with setSelection() while that is open, the thumb slides
 * from where it is drawn to the new cell; otherwise it jumps. The thumb's place is read from the
 * selected button's geometry, so buttons_ must match segments_ index for index, which
 * rebuildButtons keeps.
 */
#include "Glimsora/Desktop/Controls/SegmentedControl.hpp"

#include "Glimsora/Desktop/Controls/SegmentButton.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

#include <QHBoxLayout>
#include <QPainter>

namespace glimsora {

namespace {

constexpr qreal trackRadius = 9;
constexpr qreal thumbRadius = 7;
// This is the row's margin, so the thumb sits 3 px inside the track on each side.
constexpr int trackInset = 3;

} // namespace

SegmentedControl::SegmentedControl(std::vector<Segment> segments, QString selection, SelectHandler onSelect,
                                   QWidget* parent)
    : QWidget(parent), segments_(std::move(segments)), selection_(std::move(selection)), onSelect_(std::move(onSelect)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(trackInset, trackInset, trackInset, trackInset);
    row->setSpacing(2);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    slide_.setDuration(selectionAnimationMilliseconds);
    slide_.setEasingCurve(selectionAnimationCurve);
    // Each step only repaints; paintEvent reads the current value through thumbRect.
    connect(&slide_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    rebuildButtons();
}

void SegmentedControl::setSegments(std::vector<Segment> segments) {
    segments_ = std::move(segments);
    rebuildButtons();
}

void SegmentedControl::rebuildButtons() {
    auto* row = static_cast<QHBoxLayout*>(layout());
    for (SegmentButton* button : buttons_) {
        // The press that led here may still be running inside this button.
        row->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    buttons_.clear();
    for (const Segment& segment : segments_) {
        auto* button = new SegmentButton(segment.label, segment.id == selection_, 5, this);
        connect(button, &QAbstractButton::clicked, this, [this, id = segment.id] { press(id); });
        row->addWidget(button, 1);
        buttons_.push_back(button);
    }
    if (segments_.empty()) {
        // An empty control is still a track of the segments' height.
        setMinimumHeight(SegmentButton::cellHeight(5) + 2 * trackInset);
    }
    // A running slide holds rectangles of the old buttons, so it is dropped and the thumb jumps to
    // the new cell.
    slide_.stop();
    update();
}

void SegmentedControl::press(const QString& id) {
    // The caller's answer to this press slides the thumb.
    press_.run(this, [this, &id] { onSelect_(id); });
}

void SegmentedControl::setSelection(const QString& selection) {
    if (selection == selection_) return;
    // This is taken before the change, so a slide starts where the thumb is drawn now, even
    // halfway through an earlier slide.
    const QRectF from = thumbRect();
    selection_ = selection;
    for (std::size_t index = 0; index < segments_.size(); ++index) {
        // This indexes buttons_ by segment, relying on both vectors having the same length and
        // order.
        buttons_[index]->setSelected(segments_[index].id == selection_);
    }
    const QRectF to = selectedCellRect();
    slide_.stop();
    // Only a change made during a press slides, and only between two real cells. With no
    // selection, or a cell not yet laid out, the rectangle is empty and the thumb jumps.
    if (press_.isOpen() && !from.isEmpty() && !to.isEmpty()) {
        slide_.setStartValue(from);
        slide_.setEndValue(to);
        slide_.start();
    }
    update();
}

QRectF SegmentedControl::selectedCellRect() const {
    for (std::size_t index = 0; index < segments_.size(); ++index) {
        // The geometry is in this widget's coordinates. An id that matches no segment gives an
        // empty rectangle, which hides the thumb.
        if (segments_[index].id == selection_) return QRectF(buttons_[index]->geometry());
    }
    return {};
}

QRectF SegmentedControl::thumbRect() const {
    const QRectF target = selectedCellRect();
    if (target.isEmpty() || !isThumbSliding()) return target;
    return slide_.currentValue().toRectF();
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedRectPath(QRectF(rect()), trackRadius), BrandTheme::accentTint());
    const QRectF thumb = thumbRect();
    // Nothing is selected, so only the track is drawn.
    if (thumb.isEmpty()) return;
    paintSoftShadow(painter, thumb, thumbRadius, {withOpacity(Qt::black, 0.08), 2, {0, 1}});
    painter.fillPath(roundedRectPath(thumb, thumbRadius), BrandTheme::card());
    strokeInnerBorder(painter, thumb, thumbRadius, BrandTheme::hairline());
}

} // namespace glimsora
