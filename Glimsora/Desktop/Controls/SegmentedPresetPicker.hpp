#pragma once

#include "Glimsora/Desktop/Controls/SegmentedControl.hpp"
#include "Glimsora/Desktop/Theme/CardFrame.hpp"

#include <QLabel>

namespace glimsora {

// A card holding a segmented control and, under it, the explanation of the selected segment.
class SegmentedPresetPicker : public CardFrame {
    Q_OBJECT

public:
    struct Segment {
        QString id;
        QString label;
        QString detail;
    };

    SegmentedPresetPicker(std::vector<Segment> segments, QString selection,
                          SegmentedControl::SelectHandler onSelect, QWidget* parent = nullptr);

    const std::vector<Segment>& segments() const { return segments_; }
    void setSegments(std::vector<Segment> segments);
    void setSelection(const QString& selection);
    SegmentedControl* control() const { return control_; }
    // The explanation shown now; empty and hidden while no segment is selected.
    QLabel* detailLabel() const { return detail_; }

private:
    void updateDetail();

    std::vector<Segment> segments_;
    SegmentedControl* control_;
    QLabel* detail_;
};

} // namespace glimsora
