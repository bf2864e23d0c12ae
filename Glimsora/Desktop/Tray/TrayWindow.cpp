#include "Glimsora/Desktop/Tray/TrayWindow.hpp"

#include "Glimsora/AppCore/Model/Presets.hpp"
#include "Glimsora/Desktop/Notices/AuxiliaryLook.hpp"
#include "Glimsora/Desktop/Notices/AuxiliaryWidgets.hpp"
#include "Glimsora/Desktop/Notices/BrandMark.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace glimsora {
namespace {

QLabel* passive(QLabel* label) {
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// The menu's own small caption: spaced-out capitals in the faint colour.
QLabel* menuEyebrow(const QString& text) {
    QFont font = look::font(10, QFont::DemiBold, true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    font.setCapitalization(QFont::AllUppercase);
    auto* label = widgets::label(text, 10, QFont::DemiBold, look::faint());
    label->setFont(font);
    return label;
}

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

} // namespace

TrayRow::TrayRow(const QString& title) : title_(title) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFlat(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 7px; }"
                                 "QPushButton:hover { background: %1; }")
                      .arg(look::css(look::accentTint())));
}

TrayRow* TrayRow::preset(const QString& title) {
    auto* row = new TrayRow(title);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(9, 7, 9, 7);
    layout->setSpacing(8);
    row->titleLabel_ = passive(widgets::label(title, 13, QFont::Normal, look::ink()));
    layout->addWidget(row->titleLabel_);
    layout->addStretch(1);
    row->checkmark_ = passive(widgets::symbol("checkmark", 11, look::ink()));
    row->checkmark_->setVisible(false);
    layout->addWidget(row->checkmark_);
    row->setFixedHeight(row->titleLabel_->sizeHint().height() + 14);
    return row;
}

TrayRow* TrayRow::action(const QString& title, const QString& symbol) {
    auto* row = new TrayRow(title);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(9, 7, 9, 7);
    layout->setSpacing(9);
    auto* icon = passive(widgets::symbol(symbol, 12, look::mute()));
    icon->setFixedWidth(16);
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    row->titleLabel_ = passive(widgets::label(title, 13, QFont::Normal, look::ink()));
    layout->addWidget(row->titleLabel_);
    layout->addStretch(1);
    row->setFixedHeight(row->titleLabel_->sizeHint().height() + 14);
    return row;
}

void TrayRow::setSelected(bool selected) {
    selected_ = selected;
    titleLabel_->setFont(look::font(13, selected ? QFont::DemiBold : QFont::Normal));
    if (checkmark_) checkmark_->setVisible(selected);
}

TrayWindow::TrayWindow(QWidget* parent) : QWidget(parent) {
    setFixedWidth(windowWidth);
    widgets::fillBackground(*this, look::paper());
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

QWidget* TrayWindow::header() {
    auto* header = new QWidget;
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(10);
    layout->addWidget(new BrandMark(28, false));
    layout->addWidget(widgets::label("Glimsora", 15, QFont::DemiBold, look::ink()));
    layout->addStretch(1);
    auto* status = new QHBoxLayout;
    status->setSpacing(5);
    statusDot_ = new QLabel;
    statusDot_->setFixedSize(6, 6);
    status->addWidget(statusDot_);
    statusWord_ = widgets::label(QString(), 10, QFont::Medium, look::mute());
    statusWord_->setFont(look::font(10, QFont::Medium, true));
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
    group("Retouch", glimsoraLookPresets(), lookRows_, &TrayWindow::lookPresetChosen);
    group("Sharpen", glimsoraSharpenPresets(), sharpenRows_, &TrayWindow::sharpenChosen);
    return lists;
}

QWidget* TrayWindow::actions() {
    auto* actions = new QWidget;
    auto* layout = new QVBoxLayout(actions);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(1);
    const auto add = [&](const QString& title, const QString& symbol, void (TrayWindow::*signal)()) {
        TrayRow* row = TrayRow::action(title, symbol);
        connect(row, &QPushButton::clicked, this, signal);
        actionRows_.push_back(row);
        layout->addWidget(row);
    };
    add("Open Glimsora", "macwindow", &TrayWindow::openRequested);
    add("Install or repair camera", "arrow.triangle.2.circlepath", &TrayWindow::repairRequested);
    add("Check for updates", "arrow.down.circle", &TrayWindow::updateCheckRequested);
    add("Quit Glimsora", "power", &TrayWindow::quitRequested);
    return actions;
}

void TrayWindow::setState(const TrayState& state) {
    const TrayStatus status = trayStatus(state);
    statusWord_->setText(status.word);
    statusColor_ = status.dot;
    statusDot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(look::css(status.dot)));
    const auto& looks = glimsoraLookPresets();
    for (std::size_t index = 0; index < lookRows_.size(); ++index) {
        lookRows_[index]->setSelected(looks[index].id == state.lookPreset);
    }
    const auto& sharpens = glimsoraSharpenPresets();
    for (std::size_t index = 0; index < sharpenRows_.size(); ++index) {
        sharpenRows_[index]->setSelected(sharpens[index].id == state.quality);
    }
}

QString TrayWindow::statusWord() const { return statusWord_->text(); }

} // namespace glimsora
