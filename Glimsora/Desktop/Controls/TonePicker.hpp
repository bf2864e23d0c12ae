#pragma once

#include "Glimsora/AppCore/Model/Presets.hpp"
#include "Glimsora/Desktop/Controls/PressTransaction.hpp"
#include "Glimsora/Desktop/Controls/SegmentButton.hpp"
#include "Glimsora/Desktop/Theme/CardFrame.hpp"

#include <QLabel>
#include <QVariantAnimation>

#include <functional>
#include <vector>

namespace glimsora {

// One chip of the tone grid: a segment cell that draws its own raised white look while
// selected (hovering only darkens the label). The raised look can fade in and out.
class ToneChip : public SegmentButton {
    Q_OBJECT

public:
    ToneChip(const QString& label, bool selected, QWidget* parent = nullptr);

    // Changes the selection; with `fade` (and the chip on screen) the raised look fades from what
    // is shown now, otherwise it shows or goes at once. The label changes at once either way.
    void setSelected(bool selected, bool fade);
    // How much of the raised look shows now: 1 selected, 0 not, in between while fading.
    qreal raisedAmount() const;
    bool isFading() const { return raise_.state() == QAbstractAnimation::Running; }

protected:
    void paintBackground(QPainter& painter) override;
    QRectF shape() const override;

private:
    QVariantAnimation raise_{this}; // a child, so that isAnimating finds it
};

// A column of the tone grid: equally flexible columns no narrower than `minimumWidth`, with
// `spacing` to the next one.
struct ToneGridColumn {
    qreal minimumWidth = 10;
    qreal spacing = 4;
};

// The tone card: a grid of chips on a tinted track, left to right then row by row, and under it
// the explanation of the selected tone. Owns no selection, like SegmentedControl: a change that
// answers a press fades the old chip's raised look out and the new one's in, any other change
// shows at once.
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
    void updateSelection(bool fade);

    std::vector<TonePreset> presets_;
    ToneId selection_;
    SelectHandler onSelect_;
    PressTransaction press_;
    QWidget* grid_;
    std::vector<ToneChip*> chips_;
    QLabel* detail_;
};

} // namespace glimsora
