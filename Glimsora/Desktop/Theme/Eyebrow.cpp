#include "Glimsora/Desktop/Theme/Eyebrow.hpp"

#include "Glimsora/Desktop/Theme/BrandTheme.hpp"

namespace glimsora {

Eyebrow::Eyebrow(const QString& text, const QColor& color, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    QFont font = BrandTheme::font(11, QFont::DemiBold, BrandTheme::FontDesign::monospaced);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    font.setCapitalization(QFont::AllUppercase);
    setFont(font);
    setColor(color);
}

void Eyebrow::setColor(const QColor& color) {
    setLabelColor(this, color);
}

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setLabelColor(label, color);
    return label;
}

void setLabelColor(QLabel* label, const QColor& color) {
    // A label takes its text role from its parent otherwise: inside a button that is the
    // button's text colour, whatever the label's own palette says.
    label->setForegroundRole(QPalette::WindowText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

} // namespace glimsora
