/*
 * Builds the tray window's content and keeps it in step with a TrayState. The constructor stacks
 * the header, the failure reason, its copy button, a hairline, the two preset lists, another
 * hairline and the actions. Each builder stores the widgets that setState later changes. A click
 * on a preset row emits lookPresetChosen or sharpenChosen with that preset's id. A click on an
 * action row is forwarded to one of four request signals. setState pairs rows with the preset
 * tables by index, so the rows must stay in table order. MenuRow gives every row the same hover
 * fill, focus ring and Enter handling.
 */
#include "Glimsora/Desktop/Tray/MenuBarContentView.hpp"

#include "Glimsora/AppCore/Model/Presets.hpp"
#include "Glimsora/Desktop/Controls/KeyActivation.hpp"
#include "Glimsora/Desktop/Controls/SelectableText.hpp"
#include "Glimsora/Desktop/Icons/SymbolImage.hpp"
#include "Glimsora/Desktop/Notices/AuxiliaryWidgets.hpp"
#include "Glimsora/Desktop/Notices/CommandCopy.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/Eyebrow.hpp"
#include "Glimsora/Desktop/Theme/FocusRing.hpp"
#include "Glimsora/Desktop/Theme/Shapes.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace glimsora {
namespace {

// A child made transparent to the mouse lets a press or hover anywhere on a row reach the row's
// button underneath. The widget is returned so the call can wrap its construction.
template <class Widget>
Widget* passive(Widget* widget) {
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    return widget;
}

// The header's logo: the aperture on a small dark tile, without the border and shadow of the
// full mark.
class LogoTile : public QWidget {
public:
    LogoTile() { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The tile's corner radius is 8. The aperture is drawn at 16 px in the paper colour on top
        // of the tile.
        painter.fillPath(roundedRectPath(rect(), 8), BrandTheme::ink());
        SymbolImage::paint(painter, rect(), "camera.aperture", 16, BrandTheme::paper());
    }
};

// The menu's own small caption, smaller than the Eyebrow: spaced-out capitals in the faint colour.
class MenuEyebrow : public QLabel {
public:
    explicit MenuEyebrow(const QString& text) : QLabel(text) {
        // Plain text keeps a caption from being read as rich text.
        setTextFormat(Qt::PlainText);
        QFont font = BrandTheme::font(10, QFont::DemiBold, BrandTheme::FontDesign::monospaced);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
        // Capitals are only a drawing style here, so the label's text stays as given.
        font.setCapitalization(QFont::AllUppercase);
        setFont(font);
        setLabelColor(this, BrandTheme::faint());
    }
};

// The corners of a row's fill under the pointer and of its focus ring.
constexpr int rowRadius = 7;

// Round the reason the camera failed, and between it and the button that copies its command.
constexpr QMargins failureMargins(14, 0, 14, 12);
// Replaces the 12-px bottom of failureMargins under the reason when the copy button follows it.
constexpr int failureCommandGap = 2;

// The line between two blocks of the menu.
QFrame* menuHairline() { return widgets::hairline(); }

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

} // namespace

MenuRow::MenuRow(const QString& title, int spacing) : title_(title) {
    setCursor(Qt::PointingHandCursor);
    // TabFocus lets the keyboard reach the row, while a mouse click leaves focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setFlat(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Each .arg fills the lowest placeholder left in the string, so %1 becomes the tint's CSS
    // colour and %2 becomes rowRadius, even though %2 comes first in the text.
    setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; border-radius: %2px; }"
                                 "QPushButton:hover { background: %1; }")
                      .arg(widgets::css(BrandTheme::accentTint()))
                      .arg(rowRadius));
    // The layout is set on the button itself. Its 7-px top and bottom margins are the 14 that
    // addTitle adds.
    content_ = new QHBoxLayout(this);
    content_->setContentsMargins(9, 7, 9, 7);
    content_->setSpacing(spacing);
}

void MenuRow::paintEvent(QPaintEvent* event) {
    // The button paints first, with its hover fill from the style sheet, and the focus ring is
    // drawn afterwards so the fill cannot cover it.
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintFocusRing(painter, *this, QRectF(rect()), rowRadius, BrandTheme::paper());
}

void MenuRow::keyPressEvent(QKeyEvent* event) {
    // Enter clicks once per press. Auto-repeats are swallowed so that holding the key fires no
    // second click. Every other key, Space included, goes to QPushButton.
    if (isEnterKey(*event)) {
        if (!event->isAutoRepeat()) click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

QLabel* MenuRow::addTitle() {
    QLabel* label = passive(widgets::label(title_, 13, QFont::Normal, BrandTheme::ink()));
    content_->addWidget(label);
    // The row is fixed to the title's height plus the 7-px top and bottom margins. A 17-px title
    // gives a 31-px row.
    setFixedHeight(label->sizeHint().height() + 14);
    return label;
}

MenuPresetRow::MenuPresetRow(const QString& title) : MenuRow(title, 8) {
    titleLabel_ = addTitle();
    content().addStretch(1);
    // The stretch before the checkmark pushes it to the right end of the row. It stays hidden
    // until setSelected shows it.
    checkmark_ = passive(widgets::symbol("checkmark", 11, BrandTheme::ink(), QFont::Bold));
    checkmark_->setVisible(false);
    content().addWidget(checkmark_);
}

void MenuPresetRow::setSelected(bool selected) {
    selected_ = selected;
    // A selected row shows both signs together: a demibold title and the visible checkmark.
    titleLabel_->setFont(BrandTheme::font(13, selected ? QFont::DemiBold : QFont::Normal));
    checkmark_->setVisible(selected);
}

MenuActionRow::MenuActionRow(const QString& title, const QString& systemImage) : MenuRow(title, 9) {
    auto* icon = passive(new SymbolView(systemImage, 12, BrandTheme::mute()));
    icon->setBoxWidth(16);
    // The symbol goes in before the title, so it sits at the row's left.
    content().addWidget(icon);
    addTitle();
    content().addStretch(1);
}

MenuBarContentView::MenuBarContentView(QWidget* parent) : QWidget(parent) {
    setFixedWidth(windowWidth);
    widgets::fillBackground(*this, BrandTheme::paper());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header());
    // The failure widgets are stored before setState runs, because setState writes their text,
    // visibility and margins.
    cameraFailure_ = cameraFailure();
    layout->addWidget(cameraFailure_);
    cameraFailureCommand_ = cameraFailureCommand();
    layout->addWidget(cameraFailureCommand_);
    layout->addWidget(menuHairline());
    layout->addWidget(lists());
    layout->addWidget(menuHairline());
    layout->addWidget(actions());
    // A default TrayState fills the status, the reason and the checkmarks before any real state
    // arrives. It needs every builder above to have run first.
    setState(TrayState{});
}

QWidget* MenuBarContentView::header() {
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

QLabel* MenuBarContentView::cameraFailure() {
    // The reason in full under the header, wrapped to the window's width: the word alone leaves
    // the user guessing. A label of this view's own layout, so that the window measures it anew
    // as soon as its text changes.
    auto* reason = widgets::label(QString(), 11, QFont::Normal, BrandTheme::mute(), true);
    reason->setObjectName("cameraFailure");
    // It may hold a command to type in a terminal, which the button under it copies too.
    makeTextSelectable(*reason);
    reason->hide();
    return reason;
}

CommandCopy* MenuBarContentView::cameraFailureCommand() {
    auto* copy = new CommandCopy(BrandTheme::mute());
    // Its text lines up with the reason's; its ring takes the room left of it.
    const QMargins ringRoom = widgets::keyboardPlainButtonRoom;
    // The copy button's margins are failureMargins less the room its focus ring takes. With ring
    // room of 3 px on each side they would be 11, 0, 14 and 9.
    copy->setContentsMargins(failureMargins.left() - ringRoom.left(), 0, failureMargins.right(),
                             failureMargins.bottom() - ringRoom.bottom());
    return copy;
}

QWidget* MenuBarContentView::lists() {
    auto* lists = new QWidget;
    // lists_ is kept so that setState can turn both lists off and on together. The 0.4 opacity
    // effect stays installed and is switched on only while the lists are disabled.
    lists_ = lists;
    auto* dimmed = new QGraphicsOpacityEffect(lists);
    dimmed->setOpacity(0.4);
    lists->setGraphicsEffect(dimmed);
    auto* layout = new QVBoxLayout(lists);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(14);
    // `rows` receives the rows in preset-table order. `choose` is a pointer to one of this view's
    // signals.
    const auto group = [&](const QString& caption, auto& presets, std::vector<MenuPresetRow*>& rows, auto choose) {
        auto* box = new QVBoxLayout;
        box->setSpacing(8);
        box->addWidget(new MenuEyebrow(caption));
        auto* rowBox = new QVBoxLayout;
        rowBox->setSpacing(2);
        for (const auto& preset : presets) {
            auto* row = new MenuPresetRow(fromStd(preset.label));
            // Calling a signal through a member pointer emits it. The id is captured by value, so
            // each row sends its own preset's id.
            connect(row, &QPushButton::clicked, this, [this, choose, id = preset.id] { (this->*choose)(id); });
            rows.push_back(row);
            rowBox->addWidget(row);
        }
        box->addLayout(rowBox);
        layout->addLayout(box);
    };
    group("Retouch", glimsoraLookPresets(), lookRows_, &MenuBarContentView::lookPresetChosen);
    group("Sharpen", glimsoraSharpenPresets(), sharpenRows_, &MenuBarContentView::sharpenChosen);
    return lists;
}

QWidget* MenuBarContentView::actions() {
    auto* actions = new QWidget;
    auto* layout = new QVBoxLayout(actions);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(1);
    // Connecting one signal straight to another forwards each click unchanged. actionRows_ keeps
    // the rows in the order they are added.
    const auto add = [&](const QString& title, const QString& symbol, void (MenuBarContentView::*signal)()) {
        auto* row = new MenuActionRow(title, symbol);
        connect(row, &QPushButton::clicked, this, signal);
        actionRows_.push_back(row);
        layout->addWidget(row);
    };
    add("Open Glimsora", "macwindow", &MenuBarContentView::openRequested);
    add("Install or repair camera", "arrow.triangle.2.circlepath", &MenuBarContentView::repairRequested);
    add("Check for updates", "arrow.down.circle", &MenuBarContentView::updateCheckRequested);
    add("Quit Glimsora", "power", &MenuBarContentView::quitRequested);
    return actions;
}

void MenuBarContentView::setState(const TrayState& state) {
    const TrayStatus status = trayStatus(state);
    statusWord_->setText(status.word);
    statusColor_ = status.dot;
    statusDot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(widgets::css(status.dot)));
    cameraFailure_->setText(status.failure);
    // The reason shows only when it has text, so an empty failure hides the label entirely.
    cameraFailure_->setVisible(!status.failure.isEmpty());
    // The copy button, when there is one, takes the reason's foot.
    cameraFailureCommand_->setCommand(status.failureCommand);
    QMargins reasonMargins = failureMargins;
    // When a command follows, the reason's bottom margin shrinks from 12 to 2 so the copy button
    // sits close under it.
    if (!status.failureCommand.isEmpty()) reasonMargins.setBottom(failureCommandGap);
    cameraFailure_->setContentsMargins(reasonMargins);
    const bool takesChanges = settingsTakeChanges(state);
    // Disabling the lists and enabling their dimming always happen together, so the lists are dim
    // exactly when they refuse clicks.
    lists_->setEnabled(takesChanges);
    lists_->graphicsEffect()->setEnabled(!takesChanges);
    const auto& looks = glimsoraLookPresets();
    for (std::size_t index = 0; index < lookRows_.size(); ++index) {
        // Rows pair with glimsoraLookPresets() by index, so this relies on that table having the
        // order it had when the rows were built. No row is checked while the settings take no
        // changes.
        lookRows_[index]->setSelected(takesChanges && looks[index].id == state.lookPreset);
    }
    const auto& sharpens = glimsoraSharpenPresets();
    for (std::size_t index = 0; index < sharpenRows_.size(); ++index) {
        // Sharpen rows follow the same index pairing as the look rows, matched against
        // state.quality.
        sharpenRows_[index]->setSelected(takesChanges && sharpens[index].id == state.quality);
    }
}

void MenuBarContentView::keyPressEvent(QKeyEvent* event) {
    // Up and Down walk the rows as a menu's do; Tab and Shift+Tab walk them too.
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
        // Down moves focus forward and Up moves it back. The event is consumed and not passed to
        // QWidget.
        focusNextPrevChild(event->key() == Qt::Key_Down);
        return;
    }
    QWidget::keyPressEvent(event);
}

QString MenuBarContentView::statusWord() const { return statusWord_->text(); }

} // namespace glimsora
