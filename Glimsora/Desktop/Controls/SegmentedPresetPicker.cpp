/*
 * Wraps a SegmentedControl in a rail card, with a wrapping line under it that shows the selected
 * segment's detail. Changes to the segments and the selection go to the control first;
 * updateDetail then reads the control's selection, so it must run after the control has changed.
 */
#include "Glimsora/Desktop/Controls/SegmentedPresetPicker.hpp"

#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/Eyebrow.hpp"

#include <QVBoxLayout>

#include <algorithm>

namespace glimsora {

namespace {

std::vector<SegmentedControl::Segment> controlSegments(const std::vector<SegmentedPresetPicker::Segment>& segments) {
    std::vector<SegmentedControl::Segment> result;
    // Only the id and label go to the control; the detail stays here.
    for (const auto& segment : segments) result.push_back({segment.id, segment.label});
    return result;
}

} // namespace

SegmentedPresetPicker::SegmentedPresetPicker(std::vector<Segment> segments, QString selection,
                                             SegmentedControl::SelectHandler onSelect, QWidget* parent)
    : CardFrame(CardStyle::rail(14), parent), segments_(std::move(segments)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    // The caller's handler is passed through unchanged, so a press takes effect only when the
    // caller answers through setSelection here.
    control_ = new SegmentedControl(controlSegments(segments_), std::move(selection), std::move(onSelect), this);
    column->addWidget(control_);
    detail_ = makeLabel(QString(), BrandTheme::font(11.5), BrandTheme::mute(), this);
    detail_->setWordWrap(true);
    detail_->setContentsMargins(2, 0, 2, 0);
    column->addWidget(detail_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateDetail();
}

void SegmentedPresetPicker::setSegments(std::vector<Segment> segments) {
    segments_ = std::move(segments);
    control_->setSegments(controlSegments(segments_));
    updateDetail();
}

void SegmentedPresetPicker::setSelection(const QString& selection) {
    control_->setSelection(selection);
    updateDetail();
}

void SegmentedPresetPicker::updateDetail() {
    const auto selected = std::find_if(segments_.begin(), segments_.end(),
                                       [this](const Segment& segment) { return segment.id == control_->selection(); });
    // When no segment matches, the line is emptied and hidden. A matched segment with an empty
    // detail leaves it visible.
    detail_->setText(selected == segments_.end() ? QString() : selected->detail);
    detail_->setVisible(selected != segments_.end());
}

} // namespace glimsora
