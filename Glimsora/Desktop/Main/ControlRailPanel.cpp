/*
 * Builds the inspector's scrolling column: the header, the optional extension notice and camera
 * source taken from the workspace parts, then the Retouch, Sharpen, Tone and Framing sections.
 * Each picker starts on the model's current settings and reports presses back to the model,
 * turning the pressed id into an enumeration case with caseOf. Later, settingsChanged moves the
 * pickers' selections through showSettings, and loadStateChanged enables or dims the settings
 * sections, which settingsSections_ keeps for that purpose.
 */
#include "Glimsora/Desktop/Main/ControlRailPanel.hpp"

#include "Glimsora/AppModel/GlimsoraAppModel.hpp"
#include "Glimsora/Desktop/Controls/SegmentedPresetPicker.hpp"
#include "Glimsora/Desktop/Controls/TonePicker.hpp"
#include "Glimsora/Desktop/Main/ControlRailHeader.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/Eyebrow.hpp"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QVBoxLayout>

namespace glimsora {

namespace {

// How much of a control group shows while the model takes no change.
constexpr qreal waitingOpacity = 0.4;

template <class Row>
SegmentedPresetPicker::Segment presetSegment(const Row& row) {
    // A segment carries the row's id as the picker's string id, plus its label and detail
    // converted from std::string.
    return {choiceId(row.id), QString::fromStdString(row.label), QString::fromStdString(row.detail)};
}

std::vector<SegmentedPresetPicker::Segment> lookSegments(bool withCustom) {
    std::vector<SegmentedPresetPicker::Segment> segments;
    for (const LookPreset& row : glimsoraLookPresets()) segments.push_back(presetSegment(row));
    // Custom goes after every preset, and only when asked for, so the picker offers it only while
    // the settings actually hold a custom look.
    if (withCustom) {
        segments.push_back({choiceId(LookPresetId::custom), QStringLiteral("Custom"),
                            QStringLiteral("Your fine-tuned settings, saved as a custom look.")});
    }
    return segments;
}

std::vector<SegmentedPresetPicker::Segment> sharpenSegments() {
    std::vector<SegmentedPresetPicker::Segment> segments;
    for (const SharpenPreset& row : glimsoraSharpenPresets()) segments.push_back(presetSegment(row));
    return segments;
}

std::vector<SegmentedControl::Segment> portraitLensSegments() {
    std::vector<SegmentedControl::Segment> segments;
    // Segments follow the order of EnumCases, and each label comes from the level's own label
    // text.
    for (const PortraitLensLevel level : EnumCases<PortraitLensLevel>::all) {
        segments.push_back({choiceId(level), qText(label(level))});
    }
    return segments;
}

// The enumeration case whose id a control reported; presses only ever report listed ids.
template <class Id>
Id caseOf(const QString& id) {
    for (const Id value : EnumCases<Id>::all) {
        if (choiceId(value) == id) return value;
    }
    // An id that matches no case yields the first listed case rather than failing.
    return EnumCases<Id>::all.front();
}

} // namespace

InspectorSection::InspectorSection(const QString& eyebrow, QWidget* content, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new Eyebrow(eyebrow, BrandTheme::ink(), this));
    // Reparenting makes the section own the content, even when it was built with another parent,
    // as the camera source is.
    content->setParent(this);
    column->addWidget(content);
}

InspectorPanel::InspectorPanel(GlimsoraAppModel& model, const WorkspaceParts& parts, QWidget* parent)
    : QScrollArea(parent), model_(model) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A resizable widget keeps the content as wide as the viewport, which matters because both
    // scroll bars are off.
    setWidgetResizable(true);
    // An unfilled viewport lets the colour behind the scroll area show through.
    viewport()->setAutoFillBackground(false);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 40, 24, 30);
    column->setSpacing(24);

    header_ = new InspectorHeader(model_, content);
    column->addWidget(header_);
    if (parts.extensionNotice) column->addWidget(parts.extensionNotice(model_, content));
    if (parts.cameraSource) {
        column->addWidget(new InspectorSection(QStringLiteral("Source"), parts.cameraSource(model_, content), content));
    }

    const VcamControlSettings& settings = model_.settings();
    // Records whether the look picker was built with a Custom segment, so that showSettings
    // rebuilds the segments only when this changes.
    showsCustomLook_ = settings.lookPreset == LookPresetId::custom;
    const auto addSettingsSection = [&](const QString& eyebrow, QWidget* controls) {
        auto* section = new InspectorSection(eyebrow, controls, content);
        // Every settings section starts dimmed to 0.4 with its own opacity effect;
        // showWhetherSettingsTakeChanges turns the effect off once the settings are loaded.
        auto* dimmed = new QGraphicsOpacityEffect(section);
        dimmed->setOpacity(waitingOpacity);
        section->setGraphicsEffect(dimmed);
        settingsSections_.push_back(section);
        column->addWidget(section);
    };
    look_ = new SegmentedPresetPicker(lookSegments(showsCustomLook_), choiceId(settings.lookPreset),
                                      [this](const QString& id) { model_.changeLookPreset(caseOf<LookPresetId>(id)); });
    addSettingsSection(QStringLiteral("Retouch"), look_);

    sharpen_ = new SegmentedPresetPicker(sharpenSegments(), choiceId(settings.filter.quality),
                                         [this](const QString& id) { model_.changeSharpen(caseOf<QualityPresetId>(id)); });
    addSettingsSection(QStringLiteral("Sharpen"), sharpen_);

    tone_ = new TonePicker(glimsoraTonePresets(), settings.filter.tone, [this](ToneId id) { model_.changeTone(id); },
                           {{10, 4}, {10, 4}, {10, 4}});
    addSettingsSection(QStringLiteral("Tone"), tone_);

    auto* framing = new CardFrame(CardStyle::rail(14));
    auto* framingColumn = new QVBoxLayout(framing);
    framingColumn->setContentsMargins(15, 15, 15, 15);
    framingColumn->setSpacing(12);
    auto* framingTexts = new QVBoxLayout;
    framingTexts->setSpacing(2);
    framingTexts->addWidget(makeLabel(QStringLiteral("Portrait lens"), BrandTheme::font(13), BrandTheme::ink(), framing));
    QLabel* framingDetail = makeLabel(
        QStringLiteral("Simulates a longer lens for flattering, true-to-life proportions. Shown in the preview."),
        BrandTheme::font(11), BrandTheme::mute(), framing);
    framingDetail->setWordWrap(true);
    framingTexts->addWidget(framingDetail);
    framingColumn->addLayout(framingTexts);
    // The stored perspective strength is a continuous value, so the picker selects the nearest
    // listed lens level.
    portraitLens_ = new SegmentedControl(
        portraitLensSegments(), choiceId(nearestPortraitLensLevel(settings.filter.perspectiveStrength)),
        [this](const QString& id) { model_.changePortraitLens(caseOf<PortraitLensLevel>(id)); }, framing);
    framingColumn->addWidget(portraitLens_);
    addSettingsSection(QStringLiteral("Framing"), framing);
    // The stretch keeps the sections packed at the top when the column is taller than its content.
    column->addStretch(1);

    setWidget(content);
    // The current load state is applied once here, because loadStateChanged may have fired before
    // this panel connected to it.
    connect(&model_, &GlimsoraAppModel::settingsChanged, this, &InspectorPanel::showSettings);
    connect(&model_, &GlimsoraAppModel::loadStateChanged, this, &InspectorPanel::showWhetherSettingsTakeChanges);
    showWhetherSettingsTakeChanges();
}

// Until the user's settings are loaded, or when they could not be, the model takes no change and
// the controls hold the defaults: they are dimmed and take no click rather than drop it.
void InspectorPanel::showWhetherSettingsTakeChanges() {
    // Both loading and error count as not taking changes; only ready enables the sections.
    const bool takesChanges = model_.loadState() == LoadState::ready;
    for (QWidget* section : settingsSections_) {
        section->setEnabled(takesChanges);
        // graphicsEffect is never null here, because addSettingsSection gives every listed section
        // an effect.
        section->graphicsEffect()->setEnabled(!takesChanges);
    }
}

void InspectorPanel::showSettings() {
    const VcamControlSettings& settings = model_.settings();
    const bool custom = settings.lookPreset == LookPresetId::custom;
    // For example, when a change moves the look from a preset to custom, the Custom segment is
    // added first, so the setSelection that follows finds its id among the segments.
    if (custom != showsCustomLook_) {
        showsCustomLook_ = custom;
        look_->setSegments(lookSegments(custom));
    }
    look_->setSelection(choiceId(settings.lookPreset));
    sharpen_->setSelection(choiceId(settings.filter.quality));
    tone_->setSelection(settings.filter.tone);
    portraitLens_->setSelection(choiceId(nearestPortraitLensLevel(settings.filter.perspectiveStrength)));
}

} // namespace glimsora
