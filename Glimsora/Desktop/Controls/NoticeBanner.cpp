#include "Glimsora/Desktop/Controls/NoticeBanner.hpp"

#include "Glimsora/Desktop/Icons/SymbolImage.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/Eyebrow.hpp"
#include "Glimsora/Desktop/Theme/Shapes.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace glimsora {

namespace {

constexpr qreal cornerRadius = 10;

} // namespace

NoticeBanner::NoticeBanner(const QString& icon, const QColor& tint, const QString& title, const QString& detail,
                           const std::optional<QString>& actionTitle, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), tint_(tint), action_(std::move(action)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(11);

    icon_ = new SymbolView(icon, 16, tint_, QFont::Medium, this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = makeLabel(title, BrandTheme::font(13, QFont::DemiBold), BrandTheme::ink(), this);
    detail_ = makeLabel(detail, BrandTheme::font(11.5), BrandTheme::mute(), this);
    // Both wrap, so that a long title or action never widens the inspector beyond its column.
    title_->setWordWrap(true);
    detail_->setWordWrap(true);
    texts->addWidget(title_);
    texts->addWidget(detail_);
    row->addLayout(texts, 1);

    row->addSpacing(8);
    if (actionTitle) {
        actionTitle_ = makeLabel(*actionTitle, BrandTheme::font(12, QFont::DemiBold), tint_, this);
        row->addWidget(actionTitle_, 0, Qt::AlignVCenter);
    }
    // The labels must not take the clicks meant for the banner.
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    if (action_) {
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [this] { action_(); });
    } else {
        setFocusPolicy(Qt::NoFocus);
    }
}

QSize NoticeBanner::sizeHint() const {
    return layout()->sizeHint();
}

QSize NoticeBanner::minimumSizeHint() const {
    return layout()->minimumSize();
}

int NoticeBanner::heightForWidth(int width) const {
    return layout()->heightForWidth(width);
}

void NoticeBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The plain button's own pressed indication: a slight dim while held.
    if (action_ && isDown()) painter.setOpacity(0.7);
    const QRectF bounds(rect());
    painter.fillPath(roundedRectPath(bounds, cornerRadius), withOpacity(tint_, 0.10));
    strokeInnerBorder(painter, bounds, cornerRadius, withOpacity(tint_, 0.35));
}

} // namespace glimsora
