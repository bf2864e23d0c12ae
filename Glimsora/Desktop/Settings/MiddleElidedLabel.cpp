/*
 * Holds the full text apart from what is shown and re-elides it at construction and after each
 * resize, so the shown text fits the current width.
 */
#include "Glimsora/Desktop/Settings/MiddleElidedLabel.hpp"

namespace glimsora {

MiddleElidedLabel::MiddleElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), fullText_(text) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    elide();
}

QSize MiddleElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void MiddleElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void MiddleElidedLabel::elide() {
    // A width of zero or less takes the text's own width instead, so nothing is cut then.
    const int available = width() > 0 ? width() : fontMetrics().horizontalAdvance(fullText_);
    setText(fontMetrics().elidedText(fullText_, Qt::ElideMiddle, available));
}

} // namespace glimsora
