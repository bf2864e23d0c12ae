/*
 * A button that copies the current command to the clipboard and then switches its text and icon to
 * "Copied" for 1500 ms, after which a single-shot timer turns them back. setCommand resets the
 * label when the command changes, and hides the widget while the command is empty.
 */
#include "Glimsora/Desktop/Notices/CommandCopy.hpp"

#include "Glimsora/Desktop/Icons/SymbolImage.hpp"
#include "Glimsora/Desktop/Notices/AuxiliaryWidgets.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>

#include <chrono>

namespace glimsora {

namespace {

// How long the button reads "Copied" after a press.
constexpr std::chrono::milliseconds copiedNoticeDuration{1500};

} // namespace

CommandCopy::CommandCopy(const QColor& color, QWidget* parent)
    : QWidget(parent), color_(color),
      button_(widgets::keyboardPlainButton(QString(), 11, QFont::Medium, color)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_);
    layout->addStretch(1);
    button_->setObjectName(QStringLiteral("copyCommand"));
    button_->setToolTip(QStringLiteral("Copies the command, to paste into a terminal"));
    connect(button_, &QPushButton::clicked, this, &CommandCopy::copy);
    copiedNotice_.setSingleShot(true);
    copiedNotice_.setInterval(copiedNoticeDuration);
    connect(&copiedNotice_, &QTimer::timeout, this, [this] { showLabel(false); });
    showLabel(false);
    // The widget stays hidden until setCommand receives a non-empty command.
    setVisible(false);
}

void CommandCopy::setCommand(const QString& command) {
    if (command != command_) {
        command_ = command;
        // Stopping the timer and resetting the label keeps a new command from reading "Copied"
        // because of a press on the old one.
        copiedNotice_.stop();
        showLabel(false);
    }
    setVisible(!command.isEmpty());
}

void CommandCopy::copy() {
    if (command_.isEmpty()) return;
    QGuiApplication::clipboard()->setText(command_);
    showLabel(true);
    // start restarts a running timer, so a second press extends "Copied" to 1500 ms after the
    // latest press.
    copiedNotice_.start();
}

void CommandCopy::showLabel(bool copied) {
    button_->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy command"));
    button_->setIcon(QIcon(SymbolImage::pixmap(copied ? "checkmark" : "doc.on.doc", 11, color_)));
}

} // namespace glimsora
