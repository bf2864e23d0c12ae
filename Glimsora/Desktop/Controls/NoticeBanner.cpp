/*
 * NoticeBanner is a clickable tinted banner with an icon, wrapping title and detail, and an
 * optional action word. placesFor computes every part's rectangle for a width; heightForWidth and
 * resizeEvent both use it, so the height reported matches the geometry set. All labels but the
 * detail ignore the mouse, so clicks reach the button; the detail stays selectable, and an event
 * filter turns a still, unselecting left click on it into a click delayed by one double-click
 * interval. Painting draws fill, border and focus ring itself.
 */
#include "Glimsora/Desktop/Controls/NoticeBanner.hpp"

#include "Glimsora/Desktop/Controls/SelectableText.hpp"
#include "Glimsora/Desktop/Icons/SymbolImage.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/Eyebrow.hpp"
#include "Glimsora/Desktop/Theme/FocusRing.hpp"
#include "Glimsora/Desktop/Theme/Shapes.hpp"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>

#include <algorithm>

namespace glimsora {

namespace {

constexpr qreal cornerRadius = 10;
constexpr int padding = 12;
constexpr int rowSpacing = 11;
constexpr int textSpacing = 2;
// Between the texts and an action word beside them, at least.
constexpr int actionGap = 8;
// Between the explanation and an action word under it.
constexpr int actionUnderGap = 6;
// Texts squeezed narrower than this beside the action word would wrap into a tall column.
constexpr int narrowestTexts = 190;
// The width sizeHint asks for.
constexpr int preferredWidth = 340;

} // namespace

NoticeBanner::NoticeBanner(const QString& icon, const QColor& tint, const QString& title, const QString& detail,
                           const std::optional<QString>& actionTitle, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), tint_(tint), action_(std::move(action)) {
    icon_ = new SymbolView(icon, 16, tint_, QFont::Medium, this);
    title_ = makeLabel(title, BrandTheme::font(13, QFont::DemiBold), BrandTheme::ink(), this);
    detail_ = makeLabel(detail, BrandTheme::font(11.5), BrandTheme::mute(), this);
    // Both wrap, so that a long title never widens the inspector beyond its column.
    title_->setWordWrap(true);
    detail_->setWordWrap(true);
    if (actionTitle) {
        actionTitle_ = makeLabel(*actionTitle, BrandTheme::font(12, QFont::DemiBold), tint_, this);
    }
    // The labels must not take the clicks meant for the banner, but for the explanation's, which
    // the banner tells from a selection.
    for (QWidget* child : findChildren<QWidget*>()) {
        // Taken before makeTextSelectable, so only these four children exist here.
        if (child != detail_) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    makeTextSelectable(*detail_);
    detail_->installEventFilter(this);
    // Fires click() once, which emits clicked and so runs the action.
    detailClick_.setSingleShot(true);
    connect(&detailClick_, &QTimer::timeout, this, &QAbstractButton::click);

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Without an action the banner takes no focus and nothing listens to its clicks.
    if (action_) {
        setCursor(Qt::PointingHandCursor);
        connect(this, &QAbstractButton::clicked, this, [this] { action_(); });
    } else {
        setFocusPolicy(Qt::NoFocus);
    }
}

// Example, with a 16-wide icon and a 60-wide action: at width 340 the texts start at 39 with 289
// of room; beside the action 221 remain, at least 190, so the action stays beside. At width 300
// only 181 remain and the action moves under the texts, which then take the full 249.
NoticeBanner::Places NoticeBanner::placesFor(int width) const {
    Places places;
    const QSize icon = icon_->sizeHint();
    const QSize action = actionTitle_ ? actionTitle_->sizeHint() : QSize();
    const int textsLeft = padding + icon.width() + rowSpacing;
    // At least 1, so very narrow widths never give heightForWidth zero or a negative width.
    const int textsRoom = std::max(width - padding - textsLeft, 1);
    const int besideAction = textsRoom - (actionTitle_ ? actionGap + action.width() : 0);
    places.actionUnderTexts = actionTitle_ != nullptr && besideAction < narrowestTexts;
    const int textWidth = std::max(places.actionUnderTexts || !actionTitle_ ? textsRoom : besideAction, 1);

    const int titleHeight = title_->heightForWidth(textWidth);
    const int detailHeight = detail_->heightForWidth(textWidth);
    int columnHeight = titleHeight + textSpacing + detailHeight;
    if (places.actionUnderTexts) columnHeight += actionUnderGap + action.height();
    // The row's parts are centred on it vertically.
    const int rowHeight = std::max({icon.height(), columnHeight, places.actionUnderTexts ? 0 : action.height()});
    const auto centred = [&](int height) { return padding + (rowHeight - height) / 2; };

    places.icon = QRect(QPoint(padding, centred(icon.height())), icon);
    places.title = QRect(textsLeft, centred(columnHeight), textWidth, titleHeight);
    // QRect's bottom() is inclusive, hence the +1 before the gap.
    places.detail = QRect(textsLeft, places.title.bottom() + 1 + textSpacing, textWidth, detailHeight);
    if (places.actionUnderTexts) {
        places.action = QRect(QPoint(textsLeft, places.detail.bottom() + 1 + actionUnderGap), action);
    } else if (actionTitle_) {
        places.action = QRect(QPoint(width - padding - action.width(), centred(action.height())), action);
    }
    places.height = rowHeight + 2 * padding;
    return places;
}

QSize NoticeBanner::sizeHint() const {
    return {preferredWidth, heightForWidth(preferredWidth)};
}

QSize NoticeBanner::minimumSizeHint() const {
    // The narrowest width that still gives the texts their least room; with an action, the action
    // sits under the texts there.
    const int narrowest = padding + icon_->sizeHint().width() + rowSpacing + narrowestTexts + padding;
    return {narrowest, heightForWidth(narrowest)};
}

int NoticeBanner::heightForWidth(int width) const {
    return placesFor(width).height;
}

void NoticeBanner::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    const Places places = placesFor(width());
    icon_->setGeometry(places.icon);
    title_->setGeometry(places.title);
    detail_->setGeometry(places.detail);
    if (actionTitle_) actionTitle_->setGeometry(places.action);
}

bool NoticeBanner::eventFilter(QObject* watched, QEvent* event) {
    // Only the detail is filtered, and only when there is an action to run.
    if (watched != detail_ || !action_) return QAbstractButton::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // The second press of a double-click selects a word rather than press the banner twice.
        detailClick_.stop();
        // The press position is kept to tell a click from a drag that selects text.
        detailPressedAt_ = static_cast<QMouseEvent*>(event)->position().toPoint();
        break;
    case QEvent::MouseButtonRelease: {
        const auto* release = static_cast<QMouseEvent*>(event);
        const bool moved =
            (release->position().toPoint() - detailPressedAt_).manhattanLength() >= QApplication::startDragDistance();
        // Only a left release that moved less than the drag distance and left no selection counts
        // as a click.
        if (release->button() == Qt::LeftButton && !moved && !detail_->hasSelectedText()) {
            // Delayed so that a second press, which stops the timer, selects a word instead of
            // pressing twice.
            detailClick_.start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        }
        break;
    }
    default: break;
    }
    return false;
}

void NoticeBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The plain button's own pressed indication: a slight dim while held.
    if (action_ && isDown()) painter.setOpacity(0.7);
    const QRectF bounds(rect());
    // A 10% tint fills the body and a 35% tint draws the border.
    painter.fillPath(roundedRectPath(bounds, cornerRadius), withOpacity(tint_, 0.10));
    strokeInnerBorder(painter, bounds, cornerRadius, withOpacity(tint_, 0.35));
    paintFocusRing(painter, *this, bounds, cornerRadius, BrandTheme::sidebar());
}

} // namespace glimsora
