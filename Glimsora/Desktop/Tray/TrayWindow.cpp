/*
 * Builds the tray window's content: a header with logo, name and status; two lists of preset rows
 * taken in order from glimsoraLookPresets and glimsoraSharpenPresets; and four action rows. Each
 * row's click is turned into one of the window's signals. setState rewrites the status and moves
 * the checkmarks by matching each row to the preset at the same index, so the rows must be built
 * from the same lists setState reads.
 */
#include "Glimsora/Desktop/Tray/TrayWindow.hpp"

#include "Glimsora/AppCore/Model/Presets.hpp"
#include "Glimsora/Desktop/Icons/SymbolImage.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/Shapes.hpp"
#include "Glimsora/Desktop/Notices/AuxiliaryWidgets.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace glimsora {
namespace {

// Lets mouse events pass through a row's child labels, so a click on the title or checkmark
// reaches the row button and emits clicked.
template <class Widget>
Widget* passive(Widget* widget) {
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    return widget;
}

// The header's logo: the aperture on a small dark tile, without the border and shadow of the
// full mark.
class LogoTile : public QWidget {
public:
    // The size is fixed, so the layout never stretches the tile.
    LogoTile() { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A rounded square with an 8 px corner is filled in ink, then the aperture symbol is
        // painted at size 16 in the paper colour over it.
        painter.fillPath(roundedRectPath(rect(), 8), BrandTheme::ink());
        SymbolImage::paint(painter, rect(), "camera.aperture", 16, BrandTheme::paper());
    }
};

// The menu's own small caption: spaced-out capitals in the faint colour.
QLabel* menuEyebrow(const QString& text) {
    // The label is made with size and weight and then gets this font in its place, which adds the
    // monospaced design, 1.4 px letter spacing and capitals.
    QFont font = BrandTheme::font(10, QFont::DemiBold, BrandTheme::FontDesign::monospaced);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    font.setCapitalization(QFont::AllUppercase);
    auto* label = widgets::label(text, 10, QFont::DemiBold, BrandTheme::faint());
    label->setFont(font);
    return label;
}

// The preset lists hold std::string labels; rows take QString.
QString fromStd(const std::string& text) { return QString::fromStdString(text); }

} // namespace

// The row takes no keyboard focus, and it is flat with a transparent background until the pointer
// hovers, when the accent tint shows with a 7 px radius.
TrayRow::TrayRow(const QString& title) : title_(title) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFlat(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 7px; }"
                                 "QPushButton:hover { background: %1; }")
                      .arg(widgets::css(BrandTheme::accentTint())));
}

// The title sits on the left, and the checkmark is pushed to the right edge by the stretch; the
// checkmark starts hidden until setSelected shows it.
TrayRow* TrayRow::preset(const QString& title) {
    auto* row = new TrayRow(title);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(9, 7, 9, 7);
    layout->setSpacing(8);
    row->titleLabel_ = passive(widgets::label(title, 13, QFont::Normal, BrandTheme::ink()));
    layout->addWidget(row->titleLabel_);
    layout->addStretch(1);
    row->checkmark_ = passive(widgets::symbol("checkmark", 11, BrandTheme::ink(), QFont::Bold));
    row->checkmark_->setVisible(false);
    layout->addWidget(row->checkmark_);
    // Height is the title's hint plus the 7 px top and bottom margins; a 17 px title gives a 31 px
    // row.
    row->setFixedHeight(row->titleLabel_->sizeHint().height() + 14);
    return row;
}

// An action row has a muted symbol in a 16 px box before its title and no checkmark, so checkmark_
// stays null.
TrayRow* TrayRow::action(const QString& title, const QString& symbol) {
    auto* row = new TrayRow(title);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(9, 7, 9, 7);
    layout->setSpacing(9);
    auto* icon = passive(new SymbolView(symbol, 12, BrandTheme::mute()));
    icon->setBoxWidth(16);
    layout->addWidget(icon);
    row->titleLabel_ = passive(widgets::label(title, 13, QFont::Normal, BrandTheme::ink()));
    layout->addWidget(row->titleLabel_);
    layout->addStretch(1);
    row->setFixedHeight(row->titleLabel_->sizeHint().height() + 14);
    return row;
}

// The title turns demi-bold when selected. The null check lets action rows take this call without
// a checkmark.
void TrayRow::setSelected(bool selected) {
    selected_ = selected;
    titleLabel_->setFont(BrandTheme::font(13, selected ? QFont::DemiBold : QFont::Normal));
    if (checkmark_) checkmark_->setVisible(selected);
}

// The hairlines separate header, lists and actions. The closing setState fills the status from a
// default state: loading and checking, so the word is "Loading", the dot is faint, and the natural
// look row is ticked.
TrayWindow::TrayWindow(QWidget* parent) : QWidget(parent) {
    setFixedWidth(windowWidth);
    widgets::fillBackground(*this, BrandTheme::paper());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header());
    layout->addWidget(widgets::hairline());
    layout->addWidget(lists());
    layout->addWidget(widgets::hairline());
    layout->addWidget(actions());
    setState(TrayState{});
}

// The status dot is a 6×6 label; setState's stylesheet gives it a 3 px radius, which makes it a
// circle.
QWidget* TrayWindow::header() {
    auto* header = new QWidget;
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(10);
    layout->addWidget(new LogoTile);
    layout->addWidget(widgets::label("Glimsora", 15, QFont::DemiBold, BrandTheme::ink()));
    layout->addStretch(1);
    auto* status = new QHBoxLayout;
    status->setSpacing(5);
    statusDot_ = new QLabel;
    statusDot_->setFixedSize(6, 6);
    status->addWidget(statusDot_);
    statusWord_ = widgets::label(QString(), 10, QFont::Medium, BrandTheme::mute());
    statusWord_->setFont(BrandTheme::font(10, QFont::Medium, BrandTheme::FontDesign::monospaced));
    statusWord_->setObjectName("statusWord");
    status->addWidget(statusWord_);
    layout->addLayout(status);
    return header;
}

QWidget* TrayWindow::lists() {
    auto* lists = new QWidget;
    auto* layout = new QVBoxLayout(lists);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(14);
    // For each preset, a row is added whose click emits the given signal through its member
    // pointer, with the preset's id captured when the row is built. Rows are pushed in list order,
    // so rows[i] matches presets[i].
    const auto group = [&](const QString& caption, auto& presets, std::vector<TrayRow*>& rows, auto choose) {
        auto* box = new QVBoxLayout;
        box->setSpacing(8);
        box->addWidget(menuEyebrow(caption));
        auto* rowBox = new QVBoxLayout;
        rowBox->setSpacing(2);
        for (const auto& preset : presets) {
            TrayRow* row = TrayRow::preset(fromStd(preset.label));
            connect(row, &QPushButton::clicked, this, [this, choose, id = preset.id] { (this->*choose)(id); });
            rows.push_back(row);
            rowBox->addWidget(row);
        }
        box->addLayout(rowBox);
        layout->addLayout(box);
    };
    // Retouch comes above Sharpen; lookRows_ and sharpenRows_ keep that order.
    group("Retouch", glimsoraLookPresets(), lookRows_, &TrayWindow::lookPresetChosen);
    group("Sharpen", glimsoraSharpenPresets(), sharpenRows_, &TrayWindow::sharpenChosen);
    return lists;
}

QWidget* TrayWindow::actions() {
    auto* actions = new QWidget;
    auto* layout = new QVBoxLayout(actions);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(1);
    // clicked is connected straight to the signal, so every click emits it, even on a row already
    // shown.
    const auto add = [&](const QString& title, const QString& symbol, void (TrayWindow::*signal)()) {
        TrayRow* row = TrayRow::action(title, symbol);
        connect(row, &QPushButton::clicked, this, signal);
        actionRows_.push_back(row);
        layout->addWidget(row);
    };
    // The order here is the order of actionRows_: open, repair, update check, quit.
    add("Open Glimsora", "macwindow", &TrayWindow::openRequested);
    add("Install or repair camera", "arrow.triangle.2.circlepath", &TrayWindow::repairRequested);
    add("Check for updates", "arrow.down.circle", &TrayWindow::updateCheckRequested);
    add("Quit Glimsora", "power", &TrayWindow::quitRequested);
    return actions;
}

// The colour is kept for statusColor() because the dot shows it only through a stylesheet. A look
// or quality id that no preset has ticks no row in its list.
void TrayWindow::setState(const TrayState& state) {
    const TrayStatus status = trayStatus(state);
    statusWord_->setText(status.word);
    statusColor_ = status.dot;
    statusDot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(widgets::css(status.dot)));
    const auto& looks = glimsoraLookPresets();
    for (std::size_t index = 0; index < lookRows_.size(); ++index) {
        lookRows_[index]->setSelected(looks[index].id == state.lookPreset);
    }
    const auto& sharpens = glimsoraSharpenPresets();
    for (std::size_t index = 0; index < sharpenRows_.size(); ++index) {
        sharpenRows_[index]->setSelected(sharpens[index].id == state.quality);
    }
}

// Reads back the label's text, which is the word last set by setState.
QString TrayWindow::statusWord() const { return statusWord_->text(); }

} // namespace glimsora
