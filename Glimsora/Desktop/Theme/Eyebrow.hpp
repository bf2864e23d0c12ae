#pragma once

#include <QLabel>

namespace glimsora {

// The small spaced-out caption above a group: 11 px semibold monospaced, drawn in capitals
// (the text itself keeps its case).
class Eyebrow : public QLabel {
    Q_OBJECT

public:
    Eyebrow(const QString& text, const QColor& color, QWidget* parent = nullptr);

    void setColor(const QColor& color);
};

// A label in `font` and `color`; the text is shown as given (plain text, never rich text).
QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
// Recolours a label made by makeLabel or an Eyebrow.
void setLabelColor(QLabel* label, const QColor& color);

} // namespace glimsora
