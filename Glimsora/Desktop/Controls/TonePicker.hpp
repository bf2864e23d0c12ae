#pragma once

#include "Glimsora/AppCore/Model/Presets.hpp"
#include "Glimsora/Desktop/Controls/SegmentButton.hpp"
#include "Glimsora/Desktop/Theme/CardFrame.hpp"

#include <QLabel>

#include <functional>
#include <vector>

namespace glimsora {

// One chip of the tone grid: a segment cell that draws its own raised white look while
// selected (hovering only darkens the label).
class ToneChip : public SegmentButton {
    Q_OBJECT

public:
    ToneChip(const QString& label, bool selected, QWidget* parent = nullptr);

protected:
    void paintBackground(QPainter& painter) override;
};

// A column of the tone grid: equally flexible columns no narrower than `minimumWidth`, with
// `spacing` to the next one.
struct ToneGridColumn {
    qreal minimumWidth = 10;
    qreal spacing = 4;
};

// The tone card: a grid of chips on a tinted track, left to right then row by row, and under it
// the explanation of the selected tone. Owns no selection, like SegmentedControl.
class TonePicker : public CardFrame {
    Q_OBJECT

public:
    using SelectHandler = std::function<void(ToneId)>;

    TonePicker(std::vector<TonePreset> presets, ToneId selection, SelectHandler onSelect,
               std::vector<ToneGridColumn> columns, QWidget* parent = nullptr);

    void setSelection(ToneId selection);
    ToneId selection() const { return selection_; }
    ToneChip* chip(int index) const { return chips_.at(std::size_t(index)); }
    QWidget* grid() const { return grid_; }
    QLabel* detailLabel() const { return detail_; }

private:
    void updateSelection();

    std::vector<TonePreset> presets_;
    ToneId selection_;
    SelectHandler onSelect_;
    QWidget* grid_;
    std::vector<ToneChip*> chips_;
    QLabel* detail_;
};

} // namespace glimsora
