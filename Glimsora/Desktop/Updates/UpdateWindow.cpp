#include "Glimsora/Desktop/Updates/UpdateWindow.hpp"

#include "Glimsora/Desktop/Controls/ScreenFit.hpp"
#include "Glimsora/Desktop/Notices/AuxiliaryWidgets.hpp"
#include "Glimsora/Desktop/Theme/ApertureMark.hpp"
#include "Glimsora/Desktop/Theme/BrandButton.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/CardFrame.hpp"
#include "Glimsora/Desktop/Theme/Eyebrow.hpp"
#include "Glimsora/Desktop/Theme/FocusRing.hpp"
#include "Glimsora/Updates/UpdaterModel.hpp"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace glimsora {

namespace {

constexpr int windowWidth = 460;
constexpr int margin = 24;
constexpr int markSize = 48;
constexpr int markGap = 16;
constexpr int notesPadding = 12;
constexpr qreal notesRadius = 10;
// The notes' text is laid out at this width: the window's, less what stands beside and around it.
constexpr int notesTextWidth = windowWidth - 2 * margin - markSize - markGap - 2 * notesPadding;
// Longer notes scroll inside their card.
constexpr int notesMaximumHeight = 180;
constexpr int buttonMinimumWidth = 112;

BrandButton* dialogButton(const BrandButtonStyle& style, const QString& title, const char* name) {
    auto* button = new BrandButton(style, title);
    button->setObjectName(name);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setMinimumWidth(std::max(buttonMinimumWidth, button->sizeHint().width()));
    return button;
}

} // namespace

// The release notes: plain text from its top, each paragraph from its own reading side, and a line
// too long for the card (a link, a long word) broken wherever it must. Notes that scroll take the
// focus, for the keyboard to scroll them; their card shows it.
class NotesView : public QTextEdit {
public:
    NotesView() {
        setReadOnly(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        document()->setDocumentMargin(0);
        setFont(BrandTheme::font(12));
        QPalette colours = palette();
        colours.setColor(QPalette::Base, Qt::transparent);
        colours.setColor(QPalette::Text, BrandTheme::ink());
        setPalette(colours);
        viewport()->setAutoFillBackground(false);
    }

    // Shows `notes` from their top, as tall as they are up to the card's limit.
    void showNotes(const QString& notes) {
        setPlainText(notes);
        // Measured on a copy: the view lays its own document out at the width it has now, which
        // before the window is shown is not the card's.
        const std::unique_ptr<QTextDocument> measured(document()->clone());
        measured->setTextWidth(notesTextWidth);
        const int textHeight = int(std::ceil(measured->size().height()));
        setFixedHeight(std::min(notesMaximumHeight, textHeight));
        // Notes that fit never show a scroll bar, which would narrow them into more lines.
        const bool scrolls = textHeight > notesMaximumHeight;
        setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        verticalScrollBar()->setValue(0);
        setFocusPolicy(scrolls ? Qt::StrongFocus : Qt::NoFocus);
    }

protected:
    void focusInEvent(QFocusEvent* event) override {
        QTextEdit::focusInEvent(event);
        parentWidget()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QTextEdit::focusOutEvent(event);
        parentWidget()->update();
    }
};

namespace {

// The notes' card, whose edge is the focus ring while the notes have the keyboard's focus.
class NotesCard : public CardFrame {
public:
    explicit NotesCard(const NotesView& notes)
        : CardFrame({notesRadius, BrandTheme::card(), BrandTheme::hairline(), {Qt::transparent, 0, {}}}), notes_(notes) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        CardFrame::paintEvent(event);
        QPainter painter(this);
        paintFocusRing(painter, notes_, QRectF(rect()), notesRadius, BrandTheme::card());
    }

private:
    const NotesView& notes_;
};

} // namespace

UpdateWindow::UpdateWindow(QWidget* parent) : QWidget(parent) {
    setWindowFlag(Qt::Dialog);
    setWindowTitle("Software Update");
    setObjectName("updateWindow");
    setFixedWidth(windowWidth);
    widgets::fillBackground(*this, BrandTheme::paper());

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin - 4);
    layout->setSpacing(markGap);
    layout->addWidget(new ApertureMark(markSize), 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    title_ = widgets::label(QString(), 15, QFont::DemiBold, BrandTheme::ink(), true);
    title_->setObjectName("updateTitle");
    column->addWidget(title_);
    message_ = widgets::label(QString(), 13, QFont::Normal, BrandTheme::mute(), true);
    message_->setObjectName("updateMessage");
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(message_);

    notesText_ = new NotesView;
    notesText_->setObjectName("updateNotesText");
    notes_ = new NotesCard(*notesText_);
    notes_->setObjectName("updateNotes");
    auto* notesLayout = new QVBoxLayout(notes_);
    notesLayout->setContentsMargins(notesPadding, 10, notesPadding, 10);
    notesLayout->setSpacing(6);
    notesLayout->addWidget(new Eyebrow("What's new", BrandTheme::mute()));
    notesLayout->addWidget(notesText_);
    column->addSpacing(8);
    column->addWidget(notes_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    later_ = dialogButton(BrandSecondaryButtonStyle(), "Later", "laterButton");
    download_ = dialogButton(BrandPrimaryButtonStyle(), "Download", "downloadButton");
    done_ = dialogButton(BrandPrimaryButtonStyle(), "OK", "okButton");
    for (BrandButton* button : {later_, download_, done_}) buttons->addWidget(button);
    column->addSpacing(14);
    column->addLayout(buttons);
    layout->addLayout(column, 1);

    connect(later_, &BrandButton::clicked, this, &QWidget::close);
    connect(done_, &BrandButton::clicked, this, &QWidget::close);
    connect(download_, &BrandButton::clicked, this, &UpdateWindow::downloadRequested);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    keepOnScreen(*this);
}

void UpdateWindow::setResult(const UpdateCheckResult& result) {
    const bool offered = result.outcome == UpdateCheckResult::Outcome::updateAvailable && result.update;
    showContent(QString::fromStdString(result.title), QString::fromStdString(result.message),
                offered ? QString::fromStdString(result.update->notes) : QString(), offered);
}

void UpdateWindow::showChecking() {
    showContent(QStringLiteral("Checking for updates\u2026"), QStringLiteral("Glimsora is looking for a newer version."),
                QString(), false);
}

void UpdateWindow::showContent(const QString& title, const QString& message, const QString& notes, bool offered) {
    title_->setText(title);
    message_->setText(message);
    notesText_->showNotes(notes);
    notes_->setVisible(!notes.isEmpty());
    later_->setVisible(offered);
    download_->setVisible(offered);
    done_->setVisible(!offered);
    // The window takes the new content's height at once. The layouts around the notes' card
    // hold its last size until Qt lays the window out again, after this turn of the event loop,
    // and the window's minimum, which its layout set to the long notes' height, would keep the
    // window that tall: the card's size is asked for anew and the layouts run now.
    notes_->updateGeometry();
    for (QLayout* nested : findChildren<QLayout*>()) nested->invalidate();
    layout()->activate();
    adjustSize();
}

void UpdateWindow::present() {
    present(QApplication::activeWindow());
}

void UpdateWindow::present(QWidget* opener) {
    presentOver(*this, opener);
}

void bindToUpdater(UpdateWindow& window, UpdaterModel& updater, std::function<QWidget*()> opener) {
    const auto present = [&window, opener = std::move(opener)] {
        window.present(opener ? opener() : QApplication::activeWindow());
    };
    QObject::connect(&updater, &UpdaterModel::checkStarted, &window, [&window, present] {
        window.showChecking();
        present();
    });
    QObject::connect(&updater, &UpdaterModel::resultReady, &window,
                     [&window, present](const UpdateCheckResult& result) {
                         window.setResult(result);
                         present();
                     });
    QObject::connect(&window, &UpdateWindow::downloadRequested, &updater, [&window, &updater] {
        updater.controller().openDownloadPage();
        window.close();
    });
}

} // namespace glimsora
