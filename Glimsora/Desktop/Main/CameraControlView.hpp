#pragma once

#include "Glimsora/Desktop/Main/WorkspaceParts.hpp"

#include <QWidget>

namespace glimsora {

class InspectorPanel;
class PreviewPanel;

// The signed-in workspace: the preview column, as wide as the window allows (at least 640 unless
// the screen leaves less), and the inspector, always 372 wide on the sidebar colour, with a
// divider and a soft shadow falling from the preview onto it.
class CameraControlView : public QWidget {
    Q_OBJECT

public:
    CameraControlView(GlimsoraAppModel& model, const WorkspaceParts& parts, QWidget* parent = nullptr);

    PreviewPanel* previewPanel() const { return preview_; }
    InspectorPanel* inspector() const { return inspector_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PreviewPanel* preview_;
    InspectorPanel* inspector_;
};

} // namespace glimsora
