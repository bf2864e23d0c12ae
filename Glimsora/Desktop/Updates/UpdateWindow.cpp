#include "Glimsora/Desktop/Updates/UpdateWindow.hpp"

#include "Glimsora/Desktop/Notices/AuxiliaryWidgets.hpp"
#include "Glimsora/Desktop/Theme/ApertureMark.hpp"
#include "Glimsora/Desktop/Theme/BrandButton.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/Eyebrow.hpp"
#include "Glimsora/Updates/UpdaterModel.hpp"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace glimsora {

namespace {

constexpr int windowWidth = 460;
constexpr int margin = 24;
constexpr int markSize = 48;
constexpr int markGap = 16;
constexpr int notesPadding = 12;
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

    notes_ = widgets::roundedFrame(BrandTheme::card(), 10, BrandTheme::hairline());
    notes_->setObjectName("updateNotes");
    auto* notesLayout = new QVBoxLayout(notes_);
    notesLayout->setContentsMargins(notesPadding, 10, notesPadding, 10);
    notesLayout->setSpacing(6);
    notesLayout->addWidget(new Eyebrow("What's new", BrandTheme::mute()));
    notesText_ = widgets::label(QString(), 12, QFont::Normal, BrandTheme::ink(), true);
    notesText_->setObjectName("updateNotesText");
    notesText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notesScroll_ = new QScrollArea;
    notesScroll_->setFrameShape(QFrame::NoFrame);
    notesScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notesScroll_->setWidgetResizable(true);
    notesScroll_->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
    notesScroll_->setWidget(notesText_);
    notesLayout->addWidget(notesScroll_);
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
    notesText_->setText(notes);
    notes_->setVisible(!notes.isEmpty());
    // The scroll area takes the notes' own height up to its cap, so short notes do not scroll;
    // new notes start at their top.
    if (!notes.isEmpty()) {
        notesScroll_->setFixedHeight(std::min(notesMaximumHeight, notesText_->heightForWidth(notesTextWidth)));
    }
    notesScroll_->verticalScrollBar()->setValue(0);
    later_->setVisible(offered);
    download_->setVisible(offered);
    done_->setVisible(!offered);
    adjustSize();
}

void UpdateWindow::present() {
    show();
    raise();
    activateWindow();
}

void bindToUpdater(UpdateWindow& window, UpdaterModel& updater) {
    QObject::connect(&updater, &UpdaterModel::checkStarted, &window, [&window] {
        window.showChecking();
        window.present();
    });
    QObject::connect(&updater, &UpdaterModel::resultReady, &window, [&window](const UpdateCheckResult& result) {
        window.setResult(result);
        window.present();
    });
    QObject::connect(&window, &UpdateWindow::downloadRequested, &updater, [&window, &updater] {
        updater.controller().openDownloadPage();
        window.close();
    });
}

} // namespace glimsora
