#pragma once

#include "Glimsora/Desktop/Main/WorkspaceParts.hpp"

#include <QWidget>

class QLabel;

namespace glimsora {

class GlimsoraAppModel;
class PreviewStatusDot;
class PreviewSurface;
class SmallSwitch;

// The preview column's width when the window has room for it.
constexpr int previewMinimumWidth = 640;

// The workspace's left column: the header (caption, state dot, "On"/"Off" and the preview
// switch), the live picture at the frame's proportions, as large as the column allows, and the
// call-test card.
class PreviewPanel : public QWidget {
    Q_OBJECT

public:
    PreviewPanel(GlimsoraAppModel& model, const WorkspaceParts& parts, QWidget* parent = nullptr);

    PreviewSurface* surface() const { return surface_; }
    PreviewStatusDot* statusDot() const { return dot_; }
    QLabel* switchWord() const { return switchWord_; }
    SmallSwitch* previewSwitch() const { return switch_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showPreviewEnabled();
    void placeSurface();

    GlimsoraAppModel& model_;
    PreviewStatusDot* dot_;
    QLabel* switchWord_;
    SmallSwitch* switch_;
    QWidget* surfaceArea_;
    PreviewSurface* surface_;
};

} // namespace glimsora
