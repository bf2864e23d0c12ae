#include "Glimsora/Desktop/Main/ControlRailHeader.hpp"

#include "Glimsora/AppModel/GlimsoraAppModel.hpp"
#include "Glimsora/Desktop/Icons/SymbolImage.hpp"
#include "Glimsora/Desktop/Theme/ApertureMark.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/Eyebrow.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace glimsora {

namespace {

// The 7 px dot shown where the status has no symbol.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(7, 7); }
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(0, 0, 7, 7));
    }
};

} // namespace

InspectorHeaderStatus inspectorHeaderStatus(const std::string& message, SaveState saveState, LoadState loadState,
                                            bool cameraActive) {
    const QString text = QString::fromStdString(message);
    if (!message.empty() && saveState == SaveState::error) {
        return {QStringLiteral("icloud.slash"), QStringLiteral("Saved locally"), BrandTheme::orange(), BrandTheme::orange(),
                text};
    }
    if (loadState == LoadState::error) {
        return {QStringLiteral("exclamationmark.circle"), QStringLiteral("Needs attention"), BrandTheme::orange(),
                BrandTheme::orange(), message.empty() ? std::nullopt : std::optional<QString>(text)};
    }
    if (cameraActive) return {std::nullopt, QStringLiteral("Live"), BrandTheme::live(), BrandTheme::live(), std::nullopt};
    return {std::nullopt, QStringLiteral("Ready"), BrandTheme::faint(), BrandTheme::ink(), std::nullopt};
}

InspectorHeader::InspectorHeader(GlimsoraAppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new ApertureMark(30, this));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    statusRow_ = new QWidget(this);
    auto* status = new QHBoxLayout(statusRow_);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(6);
    symbol_ = new SymbolView(QString(), 10, BrandTheme::faint(), QFont::DemiBold, statusRow_);
    symbol_->setBoxWidth(12);
    dot_ = new StatusDot(statusRow_);
    statusText_ = makeLabel(QString(), BrandTheme::font(14, QFont::DemiBold), BrandTheme::ink(), statusRow_);
    status->addWidget(symbol_);
    status->addWidget(dot_);
    status->addWidget(statusText_);
    status->addStretch(1);
    texts->addWidget(statusRow_);
    consumer_ = makeLabel(QString(), BrandTheme::font(11, QFont::Medium), BrandTheme::mute(), this);
    consumer_->setMinimumWidth(1);
    texts->addWidget(consumer_);
    feedIssue_ = makeLabel(QString(), BrandTheme::font(11, QFont::Medium), BrandTheme::ink(), this);
    feedIssue_->setWordWrap(true);
    texts->addWidget(feedIssue_);
    row->addLayout(texts, 1);

    account_ = new QToolButton(this);
    account_->setAutoRaise(true);
    account_->setIcon(QIcon(SymbolImage::pixmap(QStringLiteral("person.crop.circle"), 20, BrandTheme::mute(),
                                                QFont::Normal, 2.0)));
    account_->setIconSize(QSize(20, 20));
    account_->setToolTip(QStringLiteral("Account"));
    account_->setAccessibleName(QStringLiteral("Account"));
    account_->setCursor(Qt::PointingHandCursor);
    connect(account_, &QToolButton::clicked, this, [this] { model_.setShowingAccount(true); });
    row->addWidget(account_, 0, Qt::AlignVCenter);

    for (auto changed : {&GlimsoraAppModel::messageChanged, &GlimsoraAppModel::saveStateChanged,
                         &GlimsoraAppModel::loadStateChanged, &GlimsoraAppModel::activityChanged}) {
        connect(&model_, changed, this, &InspectorHeader::refresh);
    }
    refresh();
}

void InspectorHeader::refresh() {
    status_ = inspectorHeaderStatus(model_.message(), model_.saveState(), model_.loadState(), model_.activity().active);
    symbol_->setVisible(status_.systemImage.has_value());
    symbol_->setName(status_.systemImage.value_or(QString()));
    symbol_->setColor(status_.tint);
    auto* dot = static_cast<StatusDot*>(dot_);
    dot->setVisible(!status_.systemImage);
    dot->color = status_.tint;
    dot->update();
    statusText_->setText(status_.text);
    setLabelColor(statusText_, status_.textColor);
    statusRow_->setToolTip(status_.help.value_or(status_.text));

    const VcamActivity& activity = model_.activity();
    const auto consumer = activity.consumerSummary();
    const auto feedIssue = activity.feedIssueSummary();
    // One line, cut at the end when the column is too narrow.
    const QString consumerText = QString::fromStdString(consumer.value_or(std::string()));
    consumer_->setText(consumer_->fontMetrics().elidedText(consumerText, Qt::ElideRight, std::max(consumer_->width(), 200)));
    consumer_->setToolTip(consumerText);
    consumer_->setVisible(consumer.has_value());
    feedIssue_->setText(QString::fromStdString(feedIssue.value_or(std::string())));
    feedIssue_->setMaximumHeight(feedIssue_->fontMetrics().lineSpacing() * 2 + 2);
    feedIssue_->setVisible(feedIssue.has_value());
}

} // namespace glimsora
