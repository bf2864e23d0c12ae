/*
 * Builds the tone card: a ToneTrack holding a grid of ToneChips, with a word-wrapped detail label
 * under it. A click reports the chip's preset id through press_.run to onSelect_. Only
 * setSelection changes what is shown, and it calls updateSelection, which fades when
 * press_.isOpen(), so an answer given from inside onSelect_ fades. Each ToneChip runs raise_
 * between 0 and 1, and paintBackground draws the raised look at the opacity that raisedAmount
 * returns.
 */
#include "Glimsora/Desktop/Controls/TonePicker.hpp"

#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/Eyebrow.hpp"
#include "Glimsora/Desktop/Theme/Shapes.hpp"

#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace glimsora {

namespace {

constexpr qreal chipRadius = 7;
constexpr qreal trackRadius = 9;
// trackInset pads the grid inside the tinted track, and it also adds to the height an empty track
// keeps.
constexpr int trackInset = 3;
constexpr int rowSpacing = 4;

// The tinted track behind the chips.
class ToneTrack : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedRectPath(QRectF(rect()), trackRadius), BrandTheme::accentTint());
    }
};

} // namespace

ToneChip::ToneChip(const QString& label, bool selected, QWidget* parent) : SegmentButton(label, selected, 6, parent) {
    raise_.setDuration(selectionAnimationMilliseconds);
    raise_.setEasingCurve(selectionAnimationCurve);
    connect(&raise_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void ToneChip::setSelected(bool selected, bool fade) {
    // Setting the state the chip already has returns before touching raise_, so a running fade
    // carries on undisturbed.
    if (selected == isSelected()) return;
    // from must be read before stop(): once stopped, isFading() is false and raisedAmount() snaps
    // to the old end value (0 or 1). A reversal would then jump instead of turning round where it
    // is.
    const qreal from = raisedAmount();
    raise_.stop();
    SegmentButton::setSelected(selected);
    // Without a fade, raise_ stays stopped, so raisedAmount follows isSelected directly and the
    // look changes at once.
    if (!fade || !isVisible()) return;
    raise_.setStartValue(from);
    raise_.setEndValue(selected ? 1.0 : 0.0);
    raise_.start();
}

qreal ToneChip::raisedAmount() const {
    // While fading, the animation's value is used; for example, half-way through a raise it is
    // between 0 and 1, depending on the easing curve.
    if (isFading()) return raise_.currentValue().toReal();
    return isSelected() ? 1.0 : 0.0;
}

void ToneChip::paintBackground(QPainter& painter) {
    const qreal amount = raisedAmount();
    // A settled unselected chip (amount 0) draws no background at all.
    if (amount <= 0) return;
    // Fill, border and shadow fade together.
    painter.save();
    painter.setOpacity(amount);
    const QRectF chip = shape();
    paintSoftShadow(painter, chip, chipRadius, {withOpacity(Qt::black, 0.08), 1, {0, 1}});
    painter.fillPath(roundedRectPath(chip, chipRadius), BrandTheme::card());
    strokeInnerBorder(painter, chip, chipRadius, BrandTheme::hairline());
    painter.restore();
}

QRectF ToneChip::shape() const {
    // The chip's faint shadow stays inside its cell: it is only 1 px down with a 2 px blur.
    return QRectF(rect()).adjusted(1, 0, -1, -2);
}

TonePicker::TonePicker(std::vector<TonePreset> presets, ToneId selection, SelectHandler onSelect,
                       std::vector<ToneGridColumn> columns, QWidget* parent)
    : CardFrame(CardStyle::rail(14), parent), presets_(std::move(presets)), selection_(selection),
      onSelect_(std::move(onSelect)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    grid_ = new ToneTrack(this);
    auto* grid = new QGridLayout(grid_);
    grid->setContentsMargins(trackInset, trackInset, trackInset, trackInset);
    grid->setVerticalSpacing(rowSpacing);
    // columnCount is at least 1, so the row and column arithmetic below never divides by zero.
    // With no columns given, every chip goes into a single column.
    const int columnCount = std::max<int>(1, int(columns.size()));
    // Qt grids have one horizontal spacing; the columns' spacings are the same in every use.
    grid->setHorizontalSpacing(columns.empty() ? 0 : int(std::round(columns.front().spacing)));
    for (int index = 0; index < columnCount && index < int(columns.size()); ++index) {
        grid->setColumnStretch(index, 1);
        grid->setColumnMinimumWidth(index, int(std::ceil(columns[std::size_t(index)].minimumWidth)));
    }
    for (std::size_t index = 0; index < presets_.size(); ++index) {
        const TonePreset& preset = presets_[index];
        auto* chip = new ToneChip(QString::fromStdString(preset.label), preset.id == selection_, grid_);
        // The id is captured by value, so each chip reports its own preset however the selection
        // changes later.
        connect(chip, &QAbstractButton::clicked, this,
                [this, id = preset.id] { press_.run(this, [this, id] { onSelect_(id); }); });
        // For example, with 3 columns preset 6 lands at row 2, column 0.
        grid->addWidget(chip, int(index) / columnCount, int(index) % columnCount);
        chips_.push_back(chip);
    }
    // With no chips the grid would collapse. It keeps the height of one cell of the same size 6
    // the chips use, plus the inset above and below.
    if (presets_.empty()) grid_->setMinimumHeight(SegmentButton::cellHeight(6) + 2 * trackInset);
    column->addWidget(grid_);

    detail_ = makeLabel(QString(), BrandTheme::font(11.5), BrandTheme::mute(), this);
    detail_->setWordWrap(true);
    detail_->setContentsMargins(2, 0, 2, 0);
    column->addWidget(detail_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The first state is shown at once, without a fade.
    updateSelection(false);
}

void TonePicker::setSelection(ToneId selection) {
    if (selection == selection_) return;
    selection_ = selection;
    // The fade happens only when the change answers a press; a change from elsewhere shows at
    // once.
    updateSelection(press_.isOpen());
}

void TonePicker::updateSelection(bool fade) {
    for (std::size_t index = 0; index < presets_.size(); ++index) {
        chips_[index]->setSelected(presets_[index].id == selection_, fade);
    }
    const auto selected = std::find_if(presets_.begin(), presets_.end(),
                                       [this](const TonePreset& preset) { return preset.id == selection_; });
    // No matching preset clears and hides the detail. With duplicate ids, the first match supplies
    // the text, while every matching chip is selected.
    detail_->setText(selected == presets_.end() ? QString() : QString::fromStdString(selected->detail));
    detail_->setVisible(selected != presets_.end());
}

} // namespace glimsora
