#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

namespace glimsora {

// How a brand button looks: its fill, its title's colour and weight, its 1 px inner edge
// (none when transparent), how far pressing dims it and whether it casts a shadow.
struct BrandButtonStyle {
    QColor fill;
    QColor foreground;
    QColor edge;
    QFont::Weight weight;
    qreal pressedOpacity;
    bool castsShadow;

    friend bool operator==(const BrandButtonStyle&, const BrandButtonStyle&) = default;
};

// White on an ink fill with a shadow.
struct BrandPrimaryButtonStyle : BrandButtonStyle {
    BrandPrimaryButtonStyle();
};

// Ink on a white card with a hairline edge.
struct BrandSecondaryButtonStyle : BrandButtonStyle {
    BrandSecondaryButtonStyle();
};

// A full-width button of the brand in one of its two styles. Pressing dims the whole button;
// a disabled button keeps its colours and only stops responding.
class BrandButton : public QAbstractButton {
    Q_OBJECT

public:
    // `symbol` names an icon shown before the title (none when empty).
    BrandButton(const BrandButtonStyle& style, const QString& title, const QString& symbol = {},
                QWidget* parent = nullptr);

    const BrandButtonStyle& style() const { return style_; }
    const QString& symbol() const { return symbol_; }
    // The opacity the button draws with now: lower while pressed.
    qreal drawOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    void updateShadow();

    BrandButtonStyle style_;
    QString symbol_;
};

} // namespace glimsora
