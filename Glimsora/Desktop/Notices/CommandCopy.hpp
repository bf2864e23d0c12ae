#pragma once

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

class QPushButton;

namespace glimsora {

// "Copy command", under an explanation that gives a command to run in a terminal: a plain button
// that Tab reaches too (see widgets::keyboardPlainButton), whose press puts the command, and
// nothing else, on the clipboard and reads "Copied" for a moment. Hidden while there is no command.
class CommandCopy : public QWidget {
    Q_OBJECT

public:
    explicit CommandCopy(const QColor& color, QWidget* parent = nullptr);

    void setCommand(const QString& command);

private:
    void copy();
    void showLabel(bool copied);

    QColor color_;
    QString command_;
    QPushButton* button_;
    QTimer copiedNotice_;
};

} // namespace glimsora
