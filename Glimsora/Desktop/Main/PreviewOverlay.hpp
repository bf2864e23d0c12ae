#pragma once

#include "Glimsora/AppModel/PreviewPauseReason.hpp"
#include "Glimsora/Desktop/Theme/CardFrame.hpp"
#include "Glimsora/Preview/PreviewTypes.hpp"

#include <QAbstractButton>

#include <optional>

namespace glimsora {

class GlimsoraAppModel;

// The card the preview surface shows over the picture when the preview is not simply running.
enum class PreviewOverlayKind {
    none,
    starting,
    cameraBusy,
    cameraMissing,
    cameraAccess,
    failure,
    switchedOff,
    virtualCamera,
    noCamera,
};

// Chosen by the engine's state first; only while it is idle does the model's pause reason count.
PreviewOverlayKind previewOverlayKind(const PreviewStatus& status, const std::optional<PreviewPauseReason>& pauseReason);

// Where the access card sends the user: the help page's section on camera access.
QString cameraAccessHelpAddress();

// One overlay card: a centred column on a white rounded card at most 340 wide. Its buttons call
// the model (`startPreview`) or open the camera-access help.
class PreviewCard : public CardFrame {
    Q_OBJECT

public:
    // Null for `none`.
    static PreviewCard* make(PreviewOverlayKind kind, GlimsoraAppModel& model, QWidget* parent);

    PreviewOverlayKind kind() const { return kind_; }
    // The card's "Try again" or "Open …" button; null on cards without one.
    QAbstractButton* primaryButton() const { return primary_; }
    QAbstractButton* secondaryButton() const { return secondary_; }

private:
    PreviewCard(PreviewOverlayKind kind, QWidget* parent);
    void addSymbol(const QString& name, qreal size, const QColor& color);
    void addTitle(const QString& text);
    void addDetail(const QString& text, bool centred = true);

    PreviewOverlayKind kind_;
    QAbstractButton* primary_ = nullptr;
    QAbstractButton* secondary_ = nullptr;
};

} // namespace glimsora
