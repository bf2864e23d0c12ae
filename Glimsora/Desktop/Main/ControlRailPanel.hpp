#pragma once

#include "Glimsora/Desktop/Main/WorkspaceParts.hpp"

#include <QScrollArea>

#include <vector>

namespace glimsora {

class InspectorHeader;
class SegmentedControl;
class SegmentedPresetPicker;
class TonePicker;

// A captioned group of the inspector: the caption in ink above the group's controls.
class InspectorSection : public QWidget {
    Q_OBJECT

public:
    InspectorSection(const QString& eyebrow, QWidget* content, QWidget* parent = nullptr);
};

// The workspace's right column: the status header, the extension notice and the groups of
// retouch controls (source, look, sharpening, tone, framing). Every control shows the model's
// value and hands each press to one model method, also a press on the selected item; while the
// model takes no change the look, sharpening, tone and framing groups are dimmed and disabled.
class InspectorPanel : public QScrollArea {
    Q_OBJECT

public:
    InspectorPanel(GlimsoraAppModel& model, const WorkspaceParts& parts, QWidget* parent = nullptr);

    InspectorHeader* header() const { return header_; }
    SegmentedPresetPicker* lookPicker() const { return look_; }
    SegmentedPresetPicker* sharpenPicker() const { return sharpen_; }
    TonePicker* tonePicker() const { return tone_; }
    SegmentedControl* portraitLensControl() const { return portraitLens_; }
    // The look, sharpening, tone and framing groups.
    const std::vector<QWidget*>& settingsSections() const { return settingsSections_; }

private:
    void showSettings();
    void showWhetherSettingsTakeChanges();

    GlimsoraAppModel& model_;
    InspectorHeader* header_;
    SegmentedPresetPicker* look_;
    SegmentedPresetPicker* sharpen_;
    TonePicker* tone_;
    SegmentedControl* portraitLens_;
    std::vector<QWidget*> settingsSections_;
    bool showsCustomLook_ = false;
};

} // namespace glimsora
