/*
 * Builds the account page and keeps it in step with the app model. The constructor puts together a
 * top bar and a scrollable column that holds the identity row, Sign out and two notices. It then
 * calls setState and setSignInLastsThisRunOnly once, so the page starts out consistent. setState
 * stores the phase and message and redraws the title, the copy button and the error notice.
 * copySupportID reads the stored phase, so copying does nothing until setState has been given a
 * signed-in phase. bindToModel feeds the model's changes into these setters and sends the page's
 * back and sign-out signals to the model.
 */
#include "Glimsora/Desktop/Account/AccountView.hpp"

#include "Glimsora/AppModel/GlimsoraAppModel.hpp"

#include "Glimsora/Desktop/Controls/DeliberatePress.hpp"
#include "Glimsora/Desktop/Controls/FocusScrolling.hpp"
#include "Glimsora/Desktop/Icons/SymbolImage.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Notices/AuxiliaryWidgets.hpp"
#include "Glimsora/Desktop/Theme/ApertureMark.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace glimsora {
namespace {

// Caps the content column's width in pixels.
constexpr int columnMaximumWidth = 640;

} // namespace

AccountView::AccountView(std::chrono::milliseconds copiedNoticeDuration, QWidget* parent)
    : QWidget(parent), copiedNoticeDuration_(copiedNoticeDuration) {
    widgets::fillBackground(*this, BrandTheme::paper());
    // Zero margins let the top bar and its hairline reach the window's edges.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(topBar());
    layout->addWidget(widgets::hairline());

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither scroll bar ever shows; widgetResizable makes the page take the viewport's size.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scrollFocusIntoView(*scroll);
    auto* page = new QWidget;
    // Only the page itself: a plain "background" would reach every label inside the notices too.
    page->setObjectName("accountPage");
    page->setStyleSheet(QStringLiteral("#accountPage { background: %1; }").arg(widgets::css(BrandTheme::paper())));
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    column->setMaximumWidth(columnMaximumWidth);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(32, 28, 32, 36);
    rows->setSpacing(22);
    rows->addWidget(identityRow());

    // The error notice has an 8% orange fill, a 30% orange border and a radius of 10; setState
    // hides it while the message is empty.
    notice_ = widgets::roundedFrame(withOpacity(BrandTheme::orange(), 0.08), 10, withOpacity(BrandTheme::orange(), 0.3));
    notice_->setObjectName("errorNotice");
    auto* noticeRow = new QHBoxLayout(notice_);
    noticeRow->setContentsMargins(11, 11, 11, 11);
    noticeRow->setSpacing(9);
    noticeRow->addWidget(widgets::symbol("exclamationmark.circle", 13, BrandTheme::orange()), 0, Qt::AlignTop);
    noticeText_ = widgets::label(QString(), 12, QFont::Normal, BrandTheme::ink(), true);
    noticeRow->addWidget(noticeText_, 1);
    rows->addSpacing(2);
    rows->addWidget(widgets::hairline());
    rows->addSpacing(2);
    auto* signOut = widgets::keyboardPlainButton("Sign out", 13, QFont::Medium, BrandTheme::red());
    signOut->setObjectName("signOutButton");
    signOut->setIcon(QIcon(SymbolImage::pixmap("rectangle.portrait.and.arrow.right", 16, BrandTheme::red())));
    acceptOnlyDeliberatePresses(*signOut);
    // The button only emits signOutRequested; signing out itself happens wherever that signal is
    // connected, as in bindToModel.
    connect(signOut, &QPushButton::clicked, this, &AccountView::signOutRequested);
    rows->addWidget(signOut, 0, Qt::AlignLeft);
    // The notices come and go while the page is open: below "Sign out", they never move it under
    // the pointer.
    rows->addWidget(notice_);
    // This must be assigned before the setSignInLastsThisRunOnly call below, which dereferences
    // it.
    thisRunOnlyNotice_ = thisRunOnlyNotice();
    rows->addWidget(thisRunOnlyNotice_);
    rows->addStretch(1);
    centring->addWidget(column);
    scroll->setWidget(page);
    layout->addWidget(scroll, 1);
    // Applies the initial phase (restoring, from the member's initializer) with no message, which
    // hides the error notice and sets the copy label; title_, copyButton_, notice_ and noticeText_
    // must all exist by this point.
    setState(phase_, QString());
    // The keyring notice stays hidden until someone reports that the sign-in cannot be kept.
    setSignInLastsThisRunOnly(false);

    // The keys that go back, wherever the focus is in the window.
    auto* goBack = new QShortcut(this);
    // Both keys emit the same backRequested signal as the Back button.
    goBack->setKeys({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)});
    connect(goBack, &QShortcut::activated, this, &AccountView::backRequested);
}

void AccountView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The page takes the place of the one that had the keyboard: the keys go on here, from the top.
    const QWidget* focused = window()->focusWidget();
    // Focus moves only when nothing has it or it sits outside this page, so focus the user placed
    // inside the page is kept; back_ is set by topBar during construction.
    if (!focused || !isAncestorOf(focused)) back_->setFocus(Qt::OtherFocusReason);
}

QWidget* AccountView::thisRunOnlyNotice() {
    // Card colours and a muted symbol keep this informational notice apart from the orange error
    // notice.
    auto* notice = widgets::roundedFrame(BrandTheme::card(), 10, BrandTheme::hairline());
    notice->setObjectName("thisRunOnlyNotice");
    auto* row = new QHBoxLayout(notice);
    row->setContentsMargins(11, 11, 11, 11);
    row->setSpacing(9);
    row->addWidget(widgets::symbol("lock.shield", 13, BrandTheme::mute()), 0, Qt::AlignTop);
    row->addWidget(widgets::label("You're signed in until Glimsora quits: no keyring (Secret Service) could keep your "
                                  "sign-in, so you'll sign in again at the next start. To stay signed in, run a "
                                  "keyring such as GNOME Keyring and unlock it.",
                                  12, QFont::Normal, BrandTheme::ink(), true),
                   1);
    return notice;
}

void AccountView::setSignInLastsThisRunOnly(bool thisRunOnly) {
    thisRunOnlyNotice_->setVisible(thisRunOnly);
}

QWidget* AccountView::topBar() {
    auto* bar = new QWidget;
    auto* layout = new QHBoxLayout(bar);
    // "Back" reads 20 from the edge; its ring runs round it in the room of the first pixels.
    layout->setContentsMargins(20 - widgets::keyboardPlainButtonRoom.left(), 34, 20, 12);
    layout->setSpacing(14);
    auto* back = widgets::keyboardPlainButton("Back", 13, QFont::Medium, BrandTheme::mute());
    // Kept so that showEvent can give it the focus.
    back_ = back;
    back->setObjectName("backButton");
    back->setIcon(QIcon(SymbolImage::pixmap("chevron.left", 14, BrandTheme::mute())));
    back->setAccessibleName("Back to camera");
    connect(back, &QPushButton::clicked, this, &AccountView::backRequested);
    layout->addWidget(back);
    layout->addStretch(1);
    auto* lockup = new QHBoxLayout;
    lockup->setSpacing(8);
    lockup->addWidget(new ApertureMark(22));
    lockup->addWidget(widgets::label("Glimsora", 15, QFont::DemiBold, BrandTheme::ink()));
    layout->addLayout(lockup);
    return bar;
}

QWidget* AccountView::identityRow() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The texts start 13 after the symbol: the copy button's ring takes the first pixels of it,
    // and the title is indented to match.
    const int ringRoom = widgets::keyboardPlainButtonRoom.left();
    // E.g. with a ring room of 4 the spacing is 9; the copy button's own 4 pixels bring its text
    // to 13, and setIndent(4) moves the title to the same column.
    layout->setSpacing(13 - ringRoom);
    layout->addWidget(widgets::symbol("person.crop.circle.fill", 38, BrandTheme::accent()));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    title_ = widgets::label(QString(), 15, QFont::DemiBold, BrandTheme::ink());
    title_->setObjectName("accountTitle");
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    title_->setIndent(ringRoom);
    texts->addWidget(title_);
    copyButton_ = widgets::keyboardPlainButton(QString(), 11, QFont::Medium, BrandTheme::faint());
    copyButton_->setObjectName("copySupportID");
    copyButton_->setToolTip("Copies your account ID for support requests");
    connect(copyButton_, &QPushButton::clicked, this, &AccountView::copySupportID);
    texts->addWidget(copyButton_, 0, Qt::AlignLeft);
    layout->addLayout(texts);
    layout->addStretch(1);
    return row;
}

void AccountView::setState(const AuthPhase& phase, const QString& message) {
    phase_ = phase;
    const GlimsoraUser* user = phase.user();
    // An address that is present but empty gives an empty title.
    title_->setText(user && user->email ? QString::fromStdString(*user->email) : QString("Signed in"));
    copyButton_->setVisible(user != nullptr);
    noticeText_->setText(message);
    notice_->setVisible(!message.isEmpty());
    // Redraws from copiedSupportID_, which setState leaves unchanged, so a pending "Copied"
    // survives a state change.
    showCopyLabel();
}

void AccountView::copySupportID() {
    const GlimsoraUser* user = phase_.user();
    if (!user) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The clipboard is cleared first and then given the account's uid.
    clipboard->clear();
    clipboard->setText(QString::fromStdString(user->uid));
    // E.g. with a 1.5 s duration and presses at 0 s and 1 s, the label returns at 1.5 s, not 2.5
    // s; the second timer later sets the same false value again.
    copiedSupportID_ = true;
    showCopyLabel();
    // Every press has its own reset: the label returns after the earliest one still pending.
    QTimer::singleShot(copiedNoticeDuration_, this, [this] {
        copiedSupportID_ = false;
        showCopyLabel();
    });
}

void AccountView::showCopyLabel() {
    copyButton_->setText(copiedSupportID_ ? "Copied" : "Copy support ID");
    copyButton_->setIcon(QIcon(SymbolImage::pixmap(copiedSupportID_ ? "checkmark" : "doc.on.doc", 11, BrandTheme::faint())));
}

void bindToModel(AccountView& screen, GlimsoraAppModel& model) {
    // The connections use model as sender and screen as context, so Qt drops them when either
    // object is destroyed.
    const auto refresh = [&screen, &model] {
        screen.setState(model.authPhase(), QString::fromStdString(model.message()));
    };
    // A change to either the phase or the message re-runs the same full refresh.
    QObject::connect(&model, &GlimsoraAppModel::authPhaseChanged, &screen, refresh);
    QObject::connect(&model, &GlimsoraAppModel::messageChanged, &screen, refresh);
    QObject::connect(&model, &GlimsoraAppModel::signInLastsThisRunOnlyChanged, &screen,
                     [&screen, &model] { screen.setSignInLastsThisRunOnly(model.signInLastsThisRunOnly()); });
    // The signal covers only later changes, so the current value is applied now.
    screen.setSignInLastsThisRunOnly(model.signInLastsThisRunOnly());
    // Back only clears the model's showingAccount flag.
    QObject::connect(&screen, &AccountView::backRequested, &model, [&model] { model.setShowingAccount(false); });
    QObject::connect(&screen, &AccountView::signOutRequested, &model, &GlimsoraAppModel::signOut);
    // Shows the model's current state right away, before any change signal arrives.
    refresh();
}

} // namespace glimsora
