#include "Glimsora/Desktop/Notices/CameraSourceRow.hpp"

#include "Glimsora/AppModel/GlimsoraAppModel.hpp"

#include "Glimsora/Desktop/Icons/SymbolImage.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/CardFrame.hpp"
#include "Glimsora/Desktop/Notices/AuxiliaryWidgets.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace glimsora {

CameraSourceRow::CameraSourceRow(QWidget* parent)
    : QWidget(parent), picker_(new QComboBox), standInNote_(new QWidget), standInText_(nullptr) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new CardFrame(CardStyle::rail(10));
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 9, 12, 9);
    column->setSpacing(7);
    auto* layout = new QHBoxLayout;
    layout->setSpacing(9);
    auto* symbol = new SymbolView("camera", 13, BrandTheme::mute(), QFont::Medium);
    symbol->setBoxWidth(18);
    layout->addWidget(symbol);
    picker_->setAccessibleName("Camera source");
    picker_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(picker_, 1);
    column->addLayout(layout);

    auto* note = new QHBoxLayout(standInNote_);
    note->setContentsMargins(0, 0, 0, 0);
    note->setSpacing(9);
    auto* warning = new SymbolView("exclamationmark.triangle", 11, BrandTheme::orange(), QFont::Medium);
    warning->setBoxWidth(18);
    note->addWidget(warning, 0, Qt::AlignTop);
    standInText_ = widgets::label(QString(), 11.5, QFont::Normal, BrandTheme::mute(), true);
    note->addWidget(standInText_, 1);
    column->addWidget(standInNote_);
    standInNote_->hide();
    // activated comes from the user's choice and not from setCurrentIndex, so the model's own
    // updates never echo back as picks; the placeholder's tag is dropped here.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const std::string id = picker_->itemData(index).toString().toStdString();
        if (id != noSourceID) emit cameraPicked(id);
    });
    // The starting state is no cameras while loading, so the combo reads "Loading sources…" and
    // stays disabled until the first setState from the model.
    setState({}, std::nullopt, true);
}

void CameraSourceRow::setState(const std::vector<Camera>& cameras, const std::optional<std::string>& selectedID,
                               bool loading) {
    // Until the settings have loaded, no list of cameras is known yet.
    const QString placeholder = loading ? QStringLiteral("Loading sources…") : QStringLiteral("No source available");
    // The size check must come before std::equal, which walks shown_ for as many items as cameras
    // has. A rebuild is needed on the first call (count 0), on any change of size, id or name, and
    // for an empty list whose placeholder is stale; for example, loading that ends with no cameras
    // turns "Loading sources…" into "No source available".
    const bool entriesChanged = picker_->count() == 0 || cameras.size() != shown_.size() ||
                                !std::equal(cameras.begin(), cameras.end(), shown_.begin(), [](auto& a, auto& b) {
                                    return a.id == b.id && a.name == b.name;
                                }) ||
                                (cameras.empty() && picker_->itemText(0) != placeholder);
    if (entriesChanged) {
        shown_ = cameras;
        picker_->clear();
        if (cameras.empty()) picker_->addItem(placeholder, QString(noSourceID));
        // Names are shown as the cameras give them; two alike are told apart by their tags.
        for (const Camera& camera : cameras) {
            picker_->addItem(QString::fromStdString(camera.name), QString::fromStdString(camera.id));
        }
    }
    // A choice that no entry carries (an ineligible camera) shows no entry as chosen; a loading
    // list shows that it loads.
    const QString shown =
        cameras.empty() && loading ? QString(noSourceID) : QString::fromStdString(selectedID.value_or(noSourceID));
    // findData returns -1 when no entry carries the id, and index -1 leaves no entry chosen. A
    // non-empty list with no selection therefore shows none, while an empty list shows its
    // placeholder.
    picker_->setCurrentIndex(picker_->findData(shown));
    // The combo is only enabled with at least one camera and settings that have finished loading.
    picker_->setEnabled(!cameras.empty() && !loading);
}

void CameraSourceRow::setStandInCamera(const std::optional<std::string>& name) {
    // Without a name the old text stays in the label, but the hidden line does not show it.
    if (name) {
        standInText_->setText(QStringLiteral("Not connected. The preview shows \u201c%1\u201d instead.")
                                  .arg(QString::fromStdString(*name)));
    }
    standInNote_->setVisible(name.has_value());
}

void bindToModel(CameraSourceRow& row, GlimsoraAppModel& model) {
    // Every model signal runs the same full copy of eligible cameras, selection and load state, so
    // the row never keeps state of its own apart from shown_.
    const auto refresh = [&row, &model] {
        std::vector<CameraSourceRow::Camera> cameras;
        for (const CameraDevice& camera : model.eligibleCameras()) cameras.push_back({camera.id, camera.name});
        const auto selected = model.selectedCamera();
        row.setState(cameras, selected ? std::optional(selected->id) : std::nullopt,
                     model.loadState() == LoadState::loading);
    };
    QObject::connect(&model, &GlimsoraAppModel::probeChanged, &row, refresh);
    QObject::connect(&model, &GlimsoraAppModel::settingsChanged, &row, refresh);
    QObject::connect(&model, &GlimsoraAppModel::loadStateChanged, &row, refresh);
    PreviewEngine& preview = model.preview();
    const auto showStandIn = [&row, &preview] { row.setStandInCamera(preview.standInCamera()); };
    QObject::connect(&preview, &PreviewEngine::standInCameraChanged, &row, showStandIn);
    // The initial calls bring the row in line with the model now, not only at the next signal.
    showStandIn();
    QObject::connect(&row, &CameraSourceRow::cameraPicked, &model, [&model](const std::string& id) {
        // The list may have changed while the menu was open: only a camera still listed counts.
        const auto cameras = model.eligibleCameras();
        // The pick is checked against a fresh list rather than shown_, because the model may have
        // dropped that camera since the row last refreshed.
        const bool listed = std::any_of(cameras.begin(), cameras.end(), [&](const auto& camera) { return camera.id == id; });
        if (listed) model.changeCamera(id);
    });
    refresh();
}

} // namespace glimsora
