/*
 * Paints the live preview picture and the small preview-state dot. PreviewSurface takes the
 * engine's current frame on each frameChanged and paints either its processed or its raw image,
 * clipped to a rounded well, through a QImage that borrows the pixels. It rebuilds the overlay
 * card only when the overlay kind or its change-key text differs from the last one. Holding the
 * original comes from left presses on the surface or from the bar's heldChanged, and is dropped
 * when the frame goes away. placeChildren re-centres the card and pins the bar near the bottom
 * after every change of size, overlay or holding state. PreviewStatusDot maps a PreviewStatusState
 * to a fill colour and repaints only when the state changes.
 */
#include "Glimsora/Desktop/Main/PreviewSurface.hpp"

#include "Glimsora/AppModel/GlimsoraAppModel.hpp"
#include "Glimsora/Desktop/Icons/SymbolImage.hpp"
#include "Glimsora/Desktop/Main/HoldToCompareBar.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/CardFrame.hpp"
#include "Glimsora/Desktop/Theme/Eyebrow.hpp"
#include "Glimsora/Desktop/Theme/Shapes.hpp"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace glimsora {

namespace {

// One radius serves both the clip path and the inner border, so the picture's corners line up with
// the stroke drawn over them.
constexpr qreal cornerRadius = 20;
// The gap in pixels between the floating bar's bottom edge and the surface's bottom edge.
constexpr int barMargin = 14;

// The engine's BGRA bytes as an image that borrows them; `image` must outlive the result.
QImage borrowedImage(const PreviewImage& image) {
    // Format_RGB32 reads each pixel as a 32-bit 0xffRRGGBB value, which on a little-endian machine
    // is laid out in memory as B, G, R, A, so BGRA bytes show without conversion and the alpha
    // byte is ignored. Passing bytesPerRow lets rows padded past width × 4 be stepped correctly.
    return QImage(image.bytes(), image.width(), image.height(), qsizetype(image.bytesPerRow()), QImage::Format_RGB32);
}

// A text for the overlay that changes whenever the card's content would.
QString overlayContent(GlimsoraAppModel& model, PreviewOverlayKind kind) {
    // The text is only a change key for refreshOverlay. For failure it is the engine's message
    // plus a "1" or "0" for whether a camera is selected, so picking or clearing a camera rebuilds
    // the card even when the message stays the same. For switchedOff it is the camera's name.
    // Every other kind yields an empty string, so those cards are rebuilt only when the kind
    // itself changes.
    switch (kind) {
    case PreviewOverlayKind::failure:
        return QString::fromStdString(model.preview().status().message) +
               (model.selectedCamera() ? QStringLiteral("\n1") : QStringLiteral("\n0"));
    case PreviewOverlayKind::switchedOff: {
        const auto camera = model.selectedCamera();
        return camera ? QString::fromStdString(camera->name) : QString();
    }
    default: return {};
    }
}

} // namespace

PreviewSurface::PreviewSurface(GlimsoraAppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    // With the attribute off, Qt paints the parent's background first; the rounded corners leave
    // pixels outside the path that paintEvent never touches.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Ignored size policies let the panel give the surface any size it computes, without the
    // surface's own hint pushing back on the layout.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    bar_ = new HoldToCompareBar(this);
    // A held bar shows the original only while a frame exists; a release always passes false
    // through.
    connect(bar_, &HoldToCompareBar::heldChanged, this, [this](bool held) { setHoldingOriginal(held && frame_); });
    auto* row = new QHBoxLayout(bar_);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(7);
    barSymbol_ = new SymbolView(QStringLiteral("circle.lefthalf.filled"), 11, BrandTheme::mute(), QFont::DemiBold, bar_);
    barLabel_ = makeLabel(QStringLiteral("Hold to compare"), BrandTheme::font(12, QFont::Medium, BrandTheme::FontDesign::monospaced),
                          BrandTheme::mute(), bar_);
    row->addWidget(barSymbol_);
    row->addWidget(barLabel_);
    // The bar stays hidden until takeFrame sees a frame.
    bar_->hide();

    PreviewEngine& engine = model_.preview();
    connect(&engine, &PreviewEngine::frameChanged, this, &PreviewSurface::takeFrame);
    connect(&engine, &PreviewEngine::statusChanged, this, &PreviewSurface::refreshOverlay);
    connect(&model_, &GlimsoraAppModel::previewPauseReasonChanged, this, &PreviewSurface::refreshOverlay);
    // The switched-off card names the camera; "Try again" needs one.
    connect(&model_, &GlimsoraAppModel::settingsChanged, this, &PreviewSurface::refreshOverlay);
    connect(&model_, &GlimsoraAppModel::probeChanged, this, &PreviewSurface::refreshOverlay);
    // Both updates run once here, so the surface starts with the engine's present frame and
    // overlay instead of waiting for the first signal.
    takeFrame();
    refreshOverlay();
}

qreal PreviewSurface::aspectRatio() const {
    // With no frame, or a non-positive height, the fallback is 16:9, which also avoids a division
    // by zero. For example, a 1280×720 frame gives 1.777…
    if (!frame_ || frame_->height <= 0) return 16.0 / 9.0;
    return qreal(frame_->width) / qreal(frame_->height);
}

void PreviewSurface::takeFrame() {
    // The ratio is taken before the frame is replaced, so aspectRatioChanged fires only on a real
    // change of proportion. Going from 1280×720 to 1920×1080 keeps 16/9 and emits nothing; going
    // to 640×480 gives 4/3 and emits.
    const qreal ratio = aspectRatio();
    const bool hadFrame = frame_.has_value();
    frame_ = model_.preview().frame();
    // A press never outlives its picture: the next frame shows retouched.
    if (hadFrame && !frame_) setHoldingOriginal(false);
    bar_->setVisible(frame_.has_value());
    if (aspectRatio() != ratio) emit aspectRatioChanged();
    update();
}

void PreviewSurface::refreshOverlay() {
    const PreviewOverlayKind kind = previewOverlayKind(model_.preview().status(), model_.previewPauseReason());
    const QString content = overlayContent(model_, kind);
    // The last term forces a rebuild when a card exists but none is wanted, or the reverse. On the
    // first call the kind is none, the text is empty and there is no card, so this returns at once
    // without building anything.
    if (kind == overlayKind_ && content == overlayText_ && (overlayCard_ != nullptr) == (kind != PreviewOverlayKind::none)) {
        return;
    }
    overlayKind_ = kind;
    overlayText_ = content;
    if (overlayCard_) {
        overlayCard_->hide();
        // deleteLater defers destruction to the event loop, so the old card is not destroyed while
        // one of its own events could still be on the stack. hide removes it from view at once.
        overlayCard_->deleteLater();
    }
    // make yields null for kinds that have no card, in which case nothing is shown.
    overlayCard_ = PreviewCard::make(kind, model_, this);
    if (overlayCard_) {
        overlayCard_->show();
        // The new card is a later sibling and so stacks on top; raising the bar keeps it above the
        // card.
        bar_->raise();
    }
    placeChildren();
}

void PreviewSurface::setHoldingOriginal(bool holding) {
    // Mouse moves call this over and over with true; the guard stops each of them from resetting
    // the bar and laying it out again.
    if (holding == holdingOriginal_) return;
    holdingOriginal_ = holding;
    barSymbol_->setName(holding ? QStringLiteral("eye") : QStringLiteral("circle.lefthalf.filled"));
    barLabel_->setText(holding ? QStringLiteral("Original") : QStringLiteral("Hold to compare"));
    setLabelColor(barLabel_, holding ? BrandTheme::ink() : BrandTheme::mute());
    // "Original" and "Hold to compare" differ in width, so the bar is resized and re-centred.
    placeChildren();
    update();
}

void PreviewSurface::placeChildren() {
    if (overlayCard_) {
        // The card's width is its size hint, clamped to its maximumWidth and to at least 0. Its
        // height comes from heightForWidth when the card wraps text. On an 800×450 surface, whose
        // rect().center() is (399, 224), a 300×120 card lands with its top-left corner at (249,
        // 164).
        const int width = std::min(overlayCard_->maximumWidth(), std::max(overlayCard_->sizeHint().width(), 0));
        const int height = overlayCard_->hasHeightForWidth() ? overlayCard_->heightForWidth(width)
                                                             : overlayCard_->sizeHint().height();
        overlayCard_->setGeometry(QRect(0, 0, width, height).translated(rect().center() - QPoint(width / 2, height / 2)));
    }
    bar_->adjustSize();
    // The bar is centred horizontally and sits barMargin above the bottom edge. For an 800×450
    // surface and a 180×32 bar, this gives (310, 404).
    bar_->move((width() - bar_->width()) / 2, height() - barMargin - bar_->height());
}

void PreviewSurface::resizeEvent(QResizeEvent*) {
    placeChildren();
}

void PreviewSurface::mousePressEvent(QMouseEvent* event) {
    // Pressing the camera placeholder does nothing; only a picture can be held.
    if (frame_ && event->button() == Qt::LeftButton) setHoldingOriginal(true);
}

void PreviewSurface::mouseMoveEvent(QMouseEvent* event) {
    // A drag with the left button down turns holding back on, for example when the frame vanished
    // during the press and then returned.
    if (frame_ && event->buttons().testFlag(Qt::LeftButton)) setHoldingOriginal(true);
}

void PreviewSurface::mouseReleaseEvent(QMouseEvent* event) {
    // A release clears holding whether or not a frame exists.
    if (event->button() == Qt::LeftButton) setHoldingOriginal(false);
}

void PreviewSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const QPainterPath shape = roundedRectPath(bounds, cornerRadius);
    // The sunken fill is drawn first, so the bands left by letterboxing show the card colour.
    painter.fillPath(shape, BrandTheme::cardSunken());
    if (frame_) {
        const PreviewImage& picture = holdingOriginal_ ? frame_->raw : frame_->processed;
        const QImage image = borrowedImage(picture);
        // The image keeps its proportions inside the bounds. A 1280×720 image in an 800×600
        // surface becomes 800×450, and centring it leaves 75-px bands above and below.
        QSizeF fitted = QSizeF(image.size()).scaled(bounds.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), fitted);
        target.moveCenter(bounds.center());
        painter.save();
        painter.setClipPath(shape);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (holdingOriginal_) {
            // The camera's frame comes unmirrored; mirrored here it matches the retouched one.
            painter.translate(bounds.center().x() * 2, 0);
            painter.scale(-1, 1);
        }
        painter.drawImage(target, image);
        painter.restore();
    } else {
        // Without a frame, a 40-pt "video.slash" symbol is drawn in the well instead.
        SymbolImage::paint(painter, bounds, QStringLiteral("video.slash"), 40, BrandTheme::faint(), QFont::Light);
    }
    // The border is stroked last, so it lies over the picture's edge.
    strokeInnerBorder(painter, bounds, cornerRadius, withOpacity(BrandTheme::hairline(), 0.75));
}

PreviewStatusDot::PreviewStatusDot(QWidget* parent) : QWidget(parent) {
    // The fixed size matches the 7×7 ellipse painted below.
    setFixedSize(7, 7);
}

void PreviewStatusDot::setState(PreviewStatusState state) {
    if (state == state_) return;
    state_ = state;
    update();
}

QColor PreviewStatusDot::fill() const {
    switch (state_) {
    case PreviewStatusState::idle: return BrandTheme::faint();
    case PreviewStatusState::starting: return BrandTheme::accent();
    case PreviewStatusState::running: return BrandTheme::live();
    // Stalled and error share orange; the dot alone does not tell them apart.
    case PreviewStatusState::stalled:
    case PreviewStatusState::error: return BrandTheme::orange();
    }
    // This is reached only for a value outside the listed enumerators.
    return BrandTheme::faint();
}

void PreviewStatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF dot(0, 0, 7, 7);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill());
    painter.drawEllipse(dot);
    // A 0.5-px white ring at 18% opacity, inset by a quarter pixel so the stroke's outer half
    // stays inside the 7-px box.
    painter.setPen(QPen(withOpacity(Qt::white, 0.18), 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(dot.adjusted(0.25, 0.25, -0.25, -0.25));
}

} // namespace glimsora
