/*
 * Decides which card the preview shows over the picture and builds that card. previewOverlayKind
 * maps the engine status and the model's pause reason to one PreviewOverlayKind, and
 * PreviewCard::make turns that kind into a card. The constructor installs a centred QVBoxLayout,
 * and the add helpers append a symbol, title or detail text to it. The access and failure cards
 * also get buttons that call the model's startPreview or open the camera-access help section. Each
 * card records these buttons as its primary and secondary buttons. A card reads the model only
 * while it is being built, so a changed status needs a new card.
 */
#include "Glimsora/Desktop/Main/PreviewOverlay.hpp"

#include "Glimsora/AppCore/Model/GlimsoraConstants.hpp"
#include "Glimsora/AppModel/GlimsoraAppModel.hpp"
#include "Glimsora/Desktop/Controls/ProgressSpinner.hpp"
#include "Glimsora/Desktop/Icons/SymbolImage.hpp"
#include "Glimsora/Desktop/Theme/ApertureMark.hpp"
#include "Glimsora/Desktop/Theme/BrandButton.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/Eyebrow.hpp"
#include "Platform/Workspace/Workspace.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace glimsora {

// The engine state wins over any pause reason. For example, stalled gives cameraBusy even while
// the model reports a pause reason.
PreviewOverlayKind previewOverlayKind(const PreviewStatus& status, const std::optional<PreviewPauseReason>& pauseReason) {
    switch (status.state) {
    case PreviewStatusState::starting: return PreviewOverlayKind::starting;
    case PreviewStatusState::running: return PreviewOverlayKind::none;
    case PreviewStatusState::stalled: return PreviewOverlayKind::cameraBusy;
    // cameraMissing is tested before needsCameraPermission, so an error with both flags set shows
    // the missing-camera card.
    case PreviewStatusState::error:
        if (status.cameraMissing) return PreviewOverlayKind::cameraMissing;
        return status.needsCameraPermission ? PreviewOverlayKind::cameraAccess : PreviewOverlayKind::failure;
    // Only idle falls through to the pause reason. Every other state returns inside the switch.
    case PreviewStatusState::idle: break;
    }
    // An idle engine with no pause reason shows no card.
    if (!pauseReason) return PreviewOverlayKind::none;
    switch (*pauseReason) {
    case PreviewPauseReason::userOff: return PreviewOverlayKind::switchedOff;
    case PreviewPauseReason::vcamActive: return PreviewOverlayKind::virtualCamera;
    case PreviewPauseReason::noCamera: return PreviewOverlayKind::noCamera;
    // These reasons pause the preview without a card, so the panel shows an empty surface.
    case PreviewPauseReason::windowHidden:
    case PreviewPauseReason::notReady: return PreviewOverlayKind::none;
    }
    // Reached only when an enum holds a value outside its listed enumerators.
    return PreviewOverlayKind::none;
}

// Appends a fragment to the help URL so the page opens at its camera-access section.
QString cameraAccessHelpAddress() {
    return QString::fromStdString(GlimsoraConstants::helpURL().absoluteString()) + QStringLiteral("#camera-access");
}

PreviewCard::PreviewCard(PreviewOverlayKind kind, QWidget* parent)
    : CardFrame({18, BrandTheme::card(), BrandTheme::hairline(), {withOpacity(Qt::black, 0.08), 20, {0, 10}}}, parent),
      kind_(kind) {
    // The card takes the clicks where it is drawn: a press on it never starts the comparison of
    // the picture beneath.
    setAttribute(Qt::WA_NoMousePropagation);
    // The constructor always installs this QVBoxLayout on the card. The helpers' layout() calls
    // and the static_cast in make rely on that.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignHCenter);
    setMaximumWidth(340);
}

// Appends a light-weight symbol and centres it horizontally in the column.
void PreviewCard::addSymbol(const QString& name, qreal size, const QColor& color) {
    layout()->addWidget(new SymbolView(name, size, color, QFont::Light, this));
    // itemAt(count - 1) is the SymbolView added on the line above, so only that symbol is centred.
    layout()->setAlignment(layout()->itemAt(layout()->count() - 1)->widget(), Qt::AlignHCenter);
}

void PreviewCard::addTitle(const QString& text) {
    QLabel* title = makeLabel(text, BrandTheme::font(16, QFont::DemiBold), BrandTheme::ink(), this);
    title->setAlignment(Qt::AlignHCenter);
    layout()->addWidget(title);
}

// With centred false, the text lines start at the left edge of the label, but the label itself
// stays centred in the column. The switched-off card uses this for the camera name.
void PreviewCard::addDetail(const QString& text, bool centred) {
    QLabel* detail = makeLabel(text, BrandTheme::font(12), BrandTheme::mute(), this);
    detail->setWordWrap(true);
    detail->setAlignment(centred ? Qt::AlignHCenter : Qt::AlignLeft);
    layout()->addWidget(detail);
    // Centring the label as a whole keeps a short left-aligned line under the centred title
    // instead of at the card's left edge.
    if (!centred) layout()->setAlignment(detail, Qt::AlignHCenter);
}

// Returns null for none, so a caller can build a card from any kind and treat null as "no
// overlay".
PreviewCard* PreviewCard::make(PreviewOverlayKind kind, GlimsoraAppModel& model, QWidget* parent) {
    if (kind == PreviewOverlayKind::none) return nullptr;
    auto* card = new PreviewCard(kind, parent);
    auto* column = static_cast<QVBoxLayout*>(card->layout());
    // The busy card and the virtual-camera card share this title and differ in symbol and detail.
    const QString busyTitle = QStringLiteral("Camera in use");
    switch (kind) {
    case PreviewOverlayKind::starting:
        column->addWidget(new ProgressSpinner(ProgressSpinner::Size::small, card), 0, Qt::AlignHCenter);
        column->addWidget(makeLabel(QStringLiteral("Starting preview"), BrandTheme::font(14, QFont::Medium),
                                    BrandTheme::ink(), card),
                          0, Qt::AlignHCenter);
        break;
    case PreviewOverlayKind::cameraBusy:
        card->addSymbol(QStringLiteral("video.slash"), 30, BrandTheme::ink());
        card->addTitle(busyTitle);
        card->addDetail(QStringLiteral(
            "Another app may be using your camera. The preview resumes automatically when it's free."));
        break;
    case PreviewOverlayKind::cameraMissing:
        card->addSymbol(QStringLiteral("video.slash"), 30, BrandTheme::mute());
        card->addTitle(QStringLiteral("No camera found"));
        card->addDetail(QStringLiteral("Connect a camera and the preview resumes automatically."));
        break;
    // Braces give this case and the next a scope for the local buttons they declare.
    case PreviewOverlayKind::cameraAccess: {
        card->addSymbol(QStringLiteral("video.slash"), 28, BrandTheme::orange());
        card->addTitle(QStringLiteral("Camera access needed"));
        card->addDetail(QStringLiteral("Allow Glimsora to use your camera: your user needs to be in the video group. "
                                       "The help page shows how; then come back."));
        auto* open = new BrandButton(BrandPrimaryButtonStyle(), QStringLiteral("Open Camera Help"),
                                     QStringLiteral("gearshape"), card);
        open->setFixedWidth(220);
        connect(open, &QAbstractButton::clicked, card, [] { workspace::openURL(cameraAccessHelpAddress().toStdString()); });
        column->addWidget(open, 0, Qt::AlignHCenter);
        auto* checkAgain = new QPushButton(QStringLiteral("Check again"), card);
        checkAgain->setFlat(true);
        checkAgain->setFont(BrandTheme::font(12, QFont::Medium));
        checkAgain->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                                      .arg(BrandTheme::mute().name()));
        checkAgain->setCursor(Qt::PointingHandCursor);
        // The model is captured by reference, so the card must not outlive the model. Using the
        // card as the context object drops the connection when the card is destroyed.
        connect(checkAgain, &QAbstractButton::clicked, card, [&model] { model.startPreview(); });
        column->addWidget(checkAgain, 0, Qt::AlignHCenter);
        // The access card is the only card with a secondary button.
        card->primary_ = open;
        card->secondary_ = checkAgain;
        break;
    }
    case PreviewOverlayKind::failure: {
        card->addSymbol(QStringLiteral("exclamationmark.triangle"), 28, BrandTheme::orange());
        card->addTitle(QStringLiteral("Preview unavailable"));
        // The engine's message is copied when the card is built. A later message change shows only
        // on a newly built card.
        card->addDetail(QString::fromStdString(model.preview().status().message));
        auto* retry = new BrandButton(BrandPrimaryButtonStyle(), QStringLiteral("Try again"),
                                      QStringLiteral("arrow.clockwise"), card);
        retry->setFixedWidth(200);
        // "Try again" stays disabled while no camera is selected, because startPreview has no
        // camera to open then.
        retry->setEnabled(model.selectedCamera().has_value());
        connect(retry, &QAbstractButton::clicked, card, [&model] { model.startPreview(); });
        column->addWidget(retry, 0, Qt::AlignHCenter);
        card->primary_ = retry;
        break;
    }
    case PreviewOverlayKind::switchedOff: {
        // With the preview switched off, the card shows the aperture mark and the selected
        // camera's name, or "No camera selected" when there is none.
        column->addWidget(new ApertureMark(40, card), 0, Qt::AlignHCenter);
        card->addTitle(QStringLiteral("Preview off"));
        const auto camera = model.selectedCamera();
        card->addDetail(camera ? QString::fromStdString(camera->name) : QStringLiteral("No camera selected"), false);
        break;
    }
    case PreviewOverlayKind::virtualCamera:
        card->addSymbol(QStringLiteral("video.badge.checkmark"), 30, BrandTheme::ink());
        card->addTitle(busyTitle);
        card->addDetail(QStringLiteral("Preview pauses while the virtual camera is active in another app."));
        break;
    case PreviewOverlayKind::noCamera:
        card->addSymbol(QStringLiteral("video.slash"), 30, BrandTheme::mute());
        card->addTitle(QStringLiteral("No camera selected"));
        card->addDetail(QStringLiteral("Choose a camera source to start the preview."));
        break;
    // Unreachable, because make returns null for none above. It is listed so the switch covers
    // every enumerator.
    case PreviewOverlayKind::none: break;
    }
    return card;
}

} // namespace glimsora
