#pragma once

#include <QAbstractButton>

namespace glimsora {

// The two full-width buttons of the brand: `primary` white on an ink fill with a shadow,
// `secondary` ink on a white card with a hairline edge. Pressing dims the whole button;
// a disabled button keeps its colours and only stops responding.
class BrandButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Style { primary, secondary };

    // `symbol` names an icon shown before the title (none when empty).
    BrandButton(Style style, const QString& title, const QString& symbol = {}, QWidget* parent = nullptr);

    Style style() const { return style_; }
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

    Style style_;
    QString symbol_;
};

} // namespace glimsora
