/*
 * Lays out the centre column of the workspace. A header row holds the "Preview" caption, a status
 * dot, an On/Off word and a switch. Below it the PreviewSurface is kept at its own aspect ratio
 * inside an expanding area, and the optional call-test card comes last. The switch writes the
 * model's preview-enabled setting. The word and the switch then follow the model's
 * previewEnabledChanged signal. The dot follows the engine's statusChanged signal. The panel
 * paints the surface's soft shadow itself, beneath the surface.
 */
#include "Glimsora/Desktop/Main/PreviewPanel.hpp"

#include "Glimsora/AppModel/GlimsoraAppModel.hpp"
#include "Glimsora/Desktop/Controls/ProgressSpinner.hpp"
#include "Glimsora/Desktop/Main/PreviewSurface.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/Eyebrow.hpp"
#include "Glimsora/Desktop/Theme/Shapes.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace glimsora {

namespace {

const ShadowStyle surfaceShadow{withOpacity(Qt::black, 0.18), 28, {0, 16}};

// Keeps its one child at the largest rectangle of the child's proportions that fits, centred.
class AspectFitArea : public QWidget {
public:
    // Holds no layout, and its child's geometry is set only by the place_ callback, which runs on
    // every resize of the area.
    AspectFitArea(std::function<void()> place, QWidget* parent) : QWidget(parent), place_(std::move(place)) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumHeight(120);
    }

protected:
    void resizeEvent(QResizeEvent*) override { place_(); }

private:
    std::function<void()> place_;
};

} // namespace

PreviewPanel::PreviewPanel(GlimsoraAppModel& model, const WorkspaceParts& parts, QWidget* parent)
    : QWidget(parent), model_(model) {
    setMinimumWidth(previewMinimumWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(30, 40, 30, 30);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(9);
    header->addWidget(new Eyebrow(QStringLiteral("Preview"), BrandTheme::mute(), this));
    dot_ = new PreviewStatusDot(this);
    header->addWidget(dot_);
    header->addStretch(1);
    switchWord_ = makeLabel(QString(), BrandTheme::font(11, QFont::Medium, BrandTheme::FontDesign::monospaced),
                            BrandTheme::faint(), this);
    // The switch carries the accessible name "Show preview", and the On/Off word beside it gets an
    // empty one.
    switchWord_->setAccessibleName(QString());
    header->addWidget(switchWord_);
    switch_ = new SmallSwitch(this);
    switch_->setToolTip(QStringLiteral("Show the camera preview"));
    switch_->setAccessibleName(QStringLiteral("Show preview"));
    // clicked fires only on user presses and not on setChecked, so showPreviewEnabled updating the
    // switch never writes back to the model.
    connect(switch_, &QAbstractButton::clicked, this, [this](bool on) { model_.setPreviewEnabled(on); });
    header->addWidget(switch_);
    column->addLayout(header);

    // The surface is re-placed on three events: the area's resize, the panel's resize and a change
    // of the surface's aspect ratio.
    surfaceArea_ = new AspectFitArea([this] { placeSurface(); }, this);
    surface_ = new PreviewSurface(model_, surfaceArea_);
    connect(surface_, &PreviewSurface::aspectRatioChanged, this, &PreviewPanel::placeSurface);
    column->addWidget(surfaceArea_, 1);

    // Added only when the parts supply a call-test factory. Otherwise the surface area takes the
    // space.
    if (parts.callTestCard) column->addWidget(parts.callTestCard(model_, this));

    PreviewEngine& engine = model_.preview();
    // The dot is updated on every status change and also set once below, so it is right before the
    // first signal.
    connect(&engine, &PreviewEngine::statusChanged, this, [this] { dot_->setState(model_.preview().status().state); });
    dot_->setState(engine.status().state);
    connect(&model_, &GlimsoraAppModel::previewEnabledChanged, this, &PreviewPanel::showPreviewEnabled);
    // Fills in the word and the switch from the model's current value before any change arrives.
    showPreviewEnabled();
}

void PreviewPanel::showPreviewEnabled() {
    const bool enabled = model_.previewEnabled();
    switchWord_->setText(enabled ? QStringLiteral("On") : QStringLiteral("Off"));
    switch_->setChecked(enabled);
}

void PreviewPanel::placeSurface() {
    const QSizeF area = surfaceArea_->size();
    // Scales a box of the surface's ratio to the largest size that fits the area. For example,
    // ratio 16/9 gives 1777.8×1000, which in an 800×600 area becomes 800×450.
    const QSizeF fitted = QSizeF(surface_->aspectRatio() * 1000, 1000).scaled(area, Qt::KeepAspectRatio);
    // Centring that 800×450 rect on the area's centre puts it 75 px down, leaving equal bands
    // above and below.
    QRect target(QPoint(), fitted.toSize());
    target.moveCenter(surfaceArea_->rect().center());
    surface_->setGeometry(target);
    // Repaints the panel so the shadow moves with the surface's new geometry.
    update();
}

void PreviewPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeSurface();
}

void PreviewPanel::paintEvent(QPaintEvent* event) {
    // The surface's shadow lies under it, on this panel. A new frame repaints only the inside
    // of the surface, which covers the shadow: nothing to draw then.
    const QRect surface(surface_->mapTo(this, QPoint()), surface_->size());
    // A repaint lying wholly inside the surface, inset by 20 px on each side, touches no shadow,
    // so painting is skipped.
    if (surface.adjusted(20, 20, -20, -20).contains(event->rect())) return;
    QPainter painter(this);
    paintSoftShadow(painter, QRectF(surface), 20, surfaceShadow);
}

} // namespace glimsora
