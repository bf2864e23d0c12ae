/*
 * Builds a fixed-size form of four card sections inside a vertical scroll area and turns user
 * actions into signals. The constructor builds each section once and keeps pointers to the
 * controls that setState later fills, ending with one setState call on a default state so those
 * controls and the account rows are filled from the start. Only the account rows are rebuilt, and
 * only when the authentication phase differs from the one last shown. Focus order is reset on each
 * Tab step because the sign-out button is created after the rows below it.
 */
#include "Glimsora/Desktop/Settings/SettingsView.hpp"

#include "Glimsora/Desktop/Controls/DeliberatePress.hpp"
#include "Glimsora/Desktop/Controls/FocusScrolling.hpp"
#include "Glimsora/Desktop/Controls/ReadingOrder.hpp"
#include "Glimsora/Desktop/Controls/SelectableText.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Notices/AuxiliaryWidgets.hpp"
#include "Glimsora/Desktop/Notices/CommandCopy.hpp"
#include "Glimsora/Desktop/Settings/MiddleElidedLabel.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace glimsora {
namespace {

// Fixed size of the view, set in the constructor; the tests expect exactly 520 by 440.
constexpr int windowWidth = 520;
constexpr int windowHeight = 440;

// One group of the form: a header with a symbol, the rows on a rounded card, an optional footer.
QWidget* section(const QString& title, const QString& symbol, QLayout* rows, const QString& footer = {}) {
    auto* section = new QWidget;
    // The object name carries the title, so each section can be found by name, for example
    // "section:Camera".
    section->setObjectName("section:" + title);
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(widgets::symbol(symbol, 12, BrandTheme::mute()));
    header->addWidget(widgets::label(title, 12, QFont::DemiBold, BrandTheme::mute()));
    header->addStretch(1);
    layout->addLayout(header);
    QWidget* card = widgets::roundedFrame(BrandTheme::card(), 8, BrandTheme::hairline());
    // The card's inner margins are set on the rows layout itself, so every caller's layout gets
    // the same 12 by 10 padding.
    rows->setContentsMargins(12, 10, 12, 10);
    card->setLayout(rows);
    layout->addWidget(card);
    // An empty footer adds no label, as with the Account and Advanced sections.
    if (!footer.isEmpty()) layout->addWidget(widgets::label(footer, 11, QFont::Normal, BrandTheme::faint(), true));
    return section;
}

QPushButton* formButton(const QString& title) {
    auto* button = new QPushButton(title);
    // With auto-default off, a button that takes the focus does not become the default button that
    // Enter would press.
    button->setAutoDefault(false);
    return button;
}

} // namespace

SettingsView::SettingsView(QWidget* parent) : QWidget(parent) {
    setWindowTitle("Glimsora Settings");
    setFixedSize(windowWidth, windowHeight);
    widgets::fillBackground(*this, BrandTheme::paper());
    // The form scrolls when its sections are taller than the window, as a grouped form does.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollFocusIntoView(*scroll);
    auto* form = new QWidget;
    widgets::fillBackground(*form, BrandTheme::paper());
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(14);
    layout->addWidget(accountSection());
    layout->addWidget(cameraSection());
    layout->addWidget(virtualCameraSection());
    layout->addWidget(advancedSection());
    layout->addStretch(1);
    scroll->setWidget(form);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // One call with default values builds the account rows and sets every control; before it,
    // accountRows_ is an empty layout.
    setState(SettingsViewState{});
}

QWidget* SettingsView::accountSection() {
    // Kept as a member because showAccount refills this same layout whenever the phase changes.
    accountRows_ = new QVBoxLayout;
    accountRows_->setSpacing(8);
    return section("Account", "person.crop.circle", accountRows_);
}

QWidget* SettingsView::cameraSection() {
    auto* rows = new QVBoxLayout;
    rows->setSpacing(8);
    previewSwitch_ = new QCheckBox("Show preview");
    // clicked fires only on a user's click, not on setChecked, so setState can set the box without
    // emitting previewSwitched again.
    connect(previewSwitch_, &QCheckBox::clicked, this, [this](bool checked) { emit previewSwitched(checked); });
    rows->addWidget(previewSwitch_);
    startPreview_ = formButton("Start preview");
    connect(startPreview_, &QPushButton::clicked, this, &SettingsView::startPreviewRequested);
    rows->addWidget(startPreview_, 0, Qt::AlignLeft);
    return section("Camera", "camera", rows,
                   "The preview only runs while the Glimsora window is open. Turn it off to keep the camera light "
                   "off until you need it.");
}

QWidget* SettingsView::virtualCameraSection() {
    auto* rows = new QHBoxLayout;
    auto* install = formButton("Install or repair");
    connect(install, &QPushButton::clicked, this, &SettingsView::installRequested);
    auto* uninstall = formButton("Uninstall");
    acceptOnlyDeliberatePresses(*uninstall);
    connect(uninstall, &QPushButton::clicked, this, &SettingsView::uninstallRequested);
    rows->addWidget(install);
    rows->addWidget(uninstall);
    rows->addStretch(1);
    return section("Virtual camera", "video", rows,
                   "Use these controls only if Glimsora does not appear in your video apps.");
}

QWidget* SettingsView::advancedSection() {
    auto* rows = new QVBoxLayout;
    rows->setSpacing(8);
    auto* reveal = formButton("Reveal settings file");
    connect(reveal, &QPushButton::clicked, this, &SettingsView::revealSettingsRequested);
    rows->addWidget(reveal, 0, Qt::AlignLeft);
    status_ = widgets::label(QString(), 11, QFont::Normal, BrandTheme::faint(), true);
    status_->setFont(BrandTheme::font(11, QFont::Normal, BrandTheme::FontDesign::monospaced));
    makeTextSelectable(*status_);
    status_->setObjectName("extensionStatus");
    rows->addWidget(status_);
    statusCommand_ = new CommandCopy(BrandTheme::mute());
    rows->addWidget(statusCommand_);
    return section("Advanced", "gearshape", rows);
}

void SettingsView::setState(const SettingsViewState& state) {
    // shownPhase_ starts empty, so the first call always builds the account rows; later calls
    // rebuild them only when the phase differs, which keeps the Sign out button from being
    // recreated on every refresh.
    if (shownPhase_ != state.authPhase) showAccount(state.authPhase);
    previewSwitch_->setChecked(state.previewEnabled);
    startPreview_->setEnabled(state.hasCamera);
    status_->setText(state.extensionStatus);
    statusCommand_->setCommand(state.extensionCommand);
}

bool SettingsView::focusNextPrevChild(bool next) {
    // "Sign out" is built anew with each sign-in, after the rows below it.
    orderFocusChain(*this);
    return QWidget::focusNextPrevChild(next);
}

void SettingsView::showAccount(const AuthPhase& phase) {
    shownPhase_ = phase;
    // The old rows are cleared before the new phase's rows go into the same layout.
    widgets::clear(*accountRows_);
    const GlimsoraUser* user = phase.user();
    // A phase with no user, such as signed out or restoring, shows only a line of text and no Sign
    // out button.
    if (!user) {
        accountRows_->addWidget(widgets::label("Not signed in", 13, QFont::Normal, BrandTheme::mute()));
        return;
    }
    auto* row = new QHBoxLayout;
    row->addWidget(widgets::label("Account", 13, QFont::Normal, BrandTheme::ink()));
    row->addSpacing(16);
    // A missing address shows the user id; an empty one stays empty.
    const bool hasEmail = user->email.has_value();
    auto* identity = new MiddleElidedLabel(QString::fromStdString(hasEmail ? *user->email : user->uid));
    identity->setObjectName("accountIdentity");
    // The user id gets a monospaced font and the address the standard one; the tests check this
    // through fixedPitch.
    identity->setFont(BrandTheme::font(12, QFont::Normal, hasEmail ? BrandTheme::FontDesign::standard : BrandTheme::FontDesign::monospaced));
    identity->setStyleSheet(QStringLiteral("color: %1;").arg(widgets::css(BrandTheme::mute())));
    identity->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A stretch factor of 1 gives the label the row's spare width, and its Ignored horizontal
    // policy lets it shrink and elide rather than widen the row.
    row->addWidget(identity, 1);
    accountRows_->addLayout(row);
    auto* signOut = formButton("Sign out");
    acceptOnlyDeliberatePresses(*signOut);
    connect(signOut, &QPushButton::clicked, this, &SettingsView::signOutRequested);
    accountRows_->addWidget(signOut, 0, Qt::AlignLeft);
}

} // namespace glimsora
