/*
 * Shows the main window's call test card: with no test running, a picker that offers one chip per
 * CallTestApp; during a test, a badge, a title and a Stop button whose look depends on whether the
 * camera is live. setState rebuilds the card only when the test or the live flag changes, by
 * clearing the layout and adding the card for the new state. bindToModel keeps the card in step
 * with the model's call test and camera activity, and forwards chip clicks to starting a test and
 * Stop to ending it.
 */
#include "Glimsora/Desktop/CallTest/CallTestCard.hpp"

#include "Glimsora/AppModel/GlimsoraAppModel.hpp"
#include "Glimsora/Desktop/Controls/QtText.hpp"
#include "Glimsora/Desktop/Icons/SymbolImage.hpp"
#include "Glimsora/Desktop/Notices/AuxiliaryWidgets.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/CardFrame.hpp"
#include "Glimsora/Desktop/Theme/FocusRing.hpp"
#include "Glimsora/Desktop/Theme/Shapes.hpp"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace glimsora {
namespace {

// The chip geometry is shared by sizeHint and paintEvent, so the painted symbol and text fit
// inside the size the chip asks for.
constexpr qreal chipSymbolSize = 12;
constexpr qreal chipSpacing = 6;
constexpr qreal chipHorizontalPadding = 13;
constexpr qreal chipVerticalPadding = 8;

// The chip's own short label and symbol; the tooltip and the running state use the app's title.
struct ChipFace {
    const char* symbol;
    const char* label;
};

ChipFace chipFace(CallTestApp app) {
    switch (app) {
    case CallTestApp::zoom: return {"video.fill", "Zoom"};
    case CallTestApp::teams: return {"person.2.fill", "Teams"};
    case CallTestApp::meet: return {"globe", "Meet"};
    }
    // Reached only for a value outside the enum's cases; such a value is shown as the Zoom chip.
    return {"video.fill", "Zoom"};
}

// A capsule button with a symbol and a short label, dimmed while pressed.
class Chip : public QAbstractButton {
public:
    explicit Chip(CallTestApp app) : symbol_(QString::fromLatin1(chipFace(app).symbol)) {
        // The object name comes from the application's raw value, so each chip's name differs from
        // the others.
        setObjectName(QStringLiteral("chip:") + qText(rawValue(app)));
        setText(QString::fromLatin1(chipFace(app).label));
        setToolTip("Test Glimsora in " + qText(title(app)));
        setFont(BrandTheme::font(12, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        // TabFocus makes the chip reachable by keyboard while a mouse click does not focus it.
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    const QString& symbol() const { return symbol_; }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // For example, a label with a 30 px advance gives 12 + 6 + 30 + 26 = 74 px of width, and a
        // 15 px font height gives max(15, 12) + 16 = 31 px of height, each rounded up.
        const qreal width = chipSymbolSize + chipSpacing + metrics.horizontalAdvance(text()) + 2 * chipHorizontalPadding;
        const qreal height = std::max(metrics.height(), chipSymbolSize) + 2 * chipVerticalPadding;
        return {int(std::ceil(width)), int(std::ceil(height))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A lower opacity for the whole painting gives a pressed chip its dimmed look.
        if (isDown()) painter.setOpacity(0.6);
        const QRectF capsule(rect());
        painter.fillPath(capsulePath(capsule), BrandTheme::cardSunken());
        // A corner radius of half the height rounds the ends into a capsule, both for the border
        // and for the focus ring.
        strokeInnerBorder(painter, capsule, capsule.height() / 2, BrandTheme::hairline());
        paintFocusRing(painter, *this, capsule, capsule.height() / 2, BrandTheme::cardSunken());
        // The symbol sits inside the left padding and is centred vertically.
        const QRectF symbolBox(chipHorizontalPadding, (height() - chipSymbolSize) / 2, chipSymbolSize, chipSymbolSize);
        SymbolImage::paint(painter, symbolBox, symbol_, chipSymbolSize, BrandTheme::ink(), QFont::Medium);
        painter.setFont(font());
        painter.setPen(BrandTheme::ink());
        // The text box runs past the right edge, but the text is drawn left-aligned and centred
        // vertically, so only its start matters.
        const QRectF textBox(symbolBox.right() + chipSpacing, 0, width(), height());
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    QString symbol_;
};

// Sets the object name and returns the same widget, so it can wrap a constructor call inline.
QWidget* named(QWidget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The card surface of both states, padded by `padding` and laying its children out in a row.
CardFrame* railCard(int padding, int spacing, QHBoxLayout*& row) {
    // The row layout goes back through the reference because the caller needs both the card and
    // its row.
    auto* card = new CardFrame(CardStyle::rail(10));
    row = new QHBoxLayout(card);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(spacing);
    row->setAlignment(Qt::AlignVCenter);
    return card;
}

} // namespace

// The card is built once here, so the first state shows before setState is ever called.
CallTestCard::CallTestCard(QWidget* parent) : QWidget(parent), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void CallTestCard::setState(std::optional<CallTestApp> test, bool live) {
    // Activity changes call setState often, so nothing is rebuilt unless the test or the live flag
    // actually changed.
    if (test == test_ && live == live_) return;
    test_ = test;
    live_ = live;
    rebuild();
}

void CallTestCard::rebuild() {
    widgets::clear(*layout_);
    // The layout never holds more than one card: the old widgets are cleared before the one for
    // the current state is added.
    layout_->addWidget(test_ ? activeState(*test_) : pickerState());
}

QWidget* CallTestCard::pickerState() {
    QHBoxLayout* row = nullptr;
    CardFrame* card = railCard(14, 14, row);
    card->setObjectName("picker");
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(named(widgets::label("See how you\u2019ll look in a call", 13.5, QFont::DemiBold, BrandTheme::ink(), true),
                           "title"));
    texts->addWidget(named(widgets::label("Run a private test in your meeting app \u2014 no meeting, no one else can see.",
                                          11.5, QFont::Normal, BrandTheme::mute(), true),
                           "detail"));
    // The texts take all the spare width, so the chips keep their size hints at the right.
    row->addLayout(texts, 1);
    row->addSpacing(12);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (const CallTestApp app : allCases<CallTestApp>()) {
        auto* chip = new Chip(app);
        // Each lambda captures its own app by value, so a click emits the application of that
        // chip.
        connect(chip, &QAbstractButton::clicked, this, [this, app] { emit startRequested(app); });
        chips->addWidget(chip);
    }
    row->addLayout(chips);
    return card;
}

QWidget* CallTestCard::activeState(CallTestApp app) {
    QHBoxLayout* row = nullptr;
    CardFrame* card = railCard(12, 11, row);
    card->setObjectName("running");
    // Live uses the live colour and a checkmark; otherwise the accent colour with a radio-waves
    // symbol.
    const QColor badgeColor = live_ ? BrandTheme::live() : BrandTheme::accent();
    // The disc is filled with the badge colour at 14% opacity, behind a symbol in the full colour.
    auto* badge = new widgets::Disc(30, withOpacity(badgeColor, 0.14));
    badge->setObjectName("badge");
    badge->setSymbol(live_ ? "checkmark" : "dot.radiowaves.left.and.right", 12, badgeColor);
    row->addWidget(badge);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(named(widgets::label(live_ ? QString("Glimsora is live") : "Testing in " + qText(title(app)), 13,
                                          QFont::DemiBold, BrandTheme::ink()),
                           "title"));
    texts->addWidget(named(widgets::label(live_ ? "You\u2019re all set." : "Follow the floating guide to finish.", 11.5,
                                          QFont::Normal, BrandTheme::mute()),
                           "detail"));
    row->addLayout(texts, 1);
    row->addSpacing(8);
    auto* stop = widgets::plainButton("Stop", 12, QFont::DemiBold, BrandTheme::accent());
    stop->setObjectName("stopButton");
    connect(stop, &QPushButton::clicked, this, &CallTestCard::stopRequested);
    row->addWidget(stop);
    return card;
}

void bindToModel(CallTestCard& card, GlimsoraAppModel& model) {
    // Both the model's call test and its activity feed the card, so either change reaches setState
    // through one refresh.
    const auto refresh = [&card, &model] { card.setState(model.callTest(), model.activity().active); };
    // The card is the context of these connections, so they end when the card is destroyed.
    QObject::connect(&model, &GlimsoraAppModel::callTestChanged, &card, refresh);
    QObject::connect(&model, &GlimsoraAppModel::activityChanged, &card, refresh);
    QObject::connect(&card, &CallTestCard::startRequested, &model, &GlimsoraAppModel::startCallTest);
    QObject::connect(&card, &CallTestCard::stopRequested, &model, &GlimsoraAppModel::endCallTest);
    // Refreshes once at once so the card matches the model before any change signal arrives.
    refresh();
}

} // namespace glimsora
