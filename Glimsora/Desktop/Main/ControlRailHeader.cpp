#include "Glimsora/Desktop/Main/ControlRailHeader.hpp"

#include "Glimsora/AppModel/GlimsoraAppModel.hpp"
#include "Glimsora/Desktop/Controls/Fades.hpp"
#include "Glimsora/Desktop/Icons/SymbolImage.hpp"
#include "Glimsora/Desktop/Notices/AuxiliaryWidgets.hpp"
#include "Glimsora/Desktop/Theme/ApertureMark.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/Eyebrow.hpp"
#include "Glimsora/Desktop/Theme/FocusRing.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace glimsora {

namespace {

constexpr int symbolBoxWidth = 12;
constexpr int dotSize = 7;

// The 7 px dot shown where the status has no symbol.
class StatusDot : public QWidget {
public:
    explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(dotSize, dotSize); }
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(0, 0, dotSize, dotSize));
    }
};

// The symbol and the dot on top of each other at the start of the status row, so that one can
// fade out where the other fades in. As wide as the one shown; a symbol fading out beside the
// narrower dot is cut at the mark's edge.
class StatusMark : public QWidget {
public:
    StatusMark(SymbolView* symbol, StatusDot* dot, QWidget* parent) : QWidget(parent), symbol_(symbol), dot_(dot) {
        symbol_->setParent(this);
        dot_->setParent(this);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setSymbolShown(bool shown) {
        if (shown == symbolShown_) return;
        symbolShown_ = shown;
        updateGeometry();
    }

    QSize sizeHint() const override {
        return {symbolShown_ ? symbolBoxWidth : dotSize, std::max(symbol_->sizeHint().height(), dotSize)};
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        symbol_->setGeometry(0, 0, symbolBoxWidth, height());
        dot_->move(0, (height() - dotSize) / 2);
    }

private:
    SymbolView* symbol_;
    StatusDot* dot_;
    bool symbolShown_ = false;
};

// The account entry: a flat tool button that shows the keyboard's focus with the brand's ring
// rather than the style's square.
class AccountButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        option.state &= ~QStyle::State_HasFocus;
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
        paintFocusRing(painter, *this, QRectF(rect()), height() / 2.0, BrandTheme::sidebar());
    }
};

// Whether the camera is live, else what keeps it from video apps, else "Ready".
InspectorHeaderStatus cameraStatus(bool cameraActive, CameraCondition camera) {
    if (cameraActive) return {std::nullopt, QStringLiteral("Live"), BrandTheme::live(), BrandTheme::live(), std::nullopt};
    const auto cameraProblem = [](const char* symbol, const char* text) {
        return InspectorHeaderStatus{QString(symbol), QString(text), BrandTheme::orange(), BrandTheme::orange(),
                                     std::nullopt};
    };
    switch (camera) {
    // A check takes a moment and mostly finds the camera as it was.
    case CameraCondition::on:
    case CameraCondition::checking: break;
    case CameraCondition::installing:
        return {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("Installing the camera…"),
                BrandTheme::faint(), BrandTheme::mute(), std::nullopt};
    // A canceled approval is the user's choice, not a fault: the camera still only needs it.
    case CameraCondition::needsApproval:
    case CameraCondition::approvalCanceled: return cameraProblem("shield.lefthalf.filled", "Camera needs approval");
    case CameraCondition::waitingForApproval: return cameraProblem("shield.lefthalf.filled", "Waiting for approval");
    case CameraCondition::needsReboot: return cameraProblem("arrow.counterclockwise.circle", "Camera after a restart");
    case CameraCondition::failed: return cameraProblem("exclamationmark.triangle", "Camera not working");
    case CameraCondition::notInstalled:
    case CameraCondition::notInApplications: return cameraProblem("video.slash", "Camera not installed");
    }
    return {std::nullopt, QStringLiteral("Ready"), BrandTheme::faint(), BrandTheme::ink(), std::nullopt};
}

} // namespace

InspectorHeaderStatus inspectorHeaderStatus(const std::string& message, SaveState saveState, bool localSaveFailed,
                                            LoadState loadState, AccountSync accountSync, bool cameraActive,
                                            CameraCondition camera) {
    const QString text = QString::fromStdString(message);
    const std::optional<QString> help = message.empty() ? std::nullopt : std::optional<QString>(text);
    // The change lives only in memory: the file (and the camera) still have the previous settings.
    if (saveState == SaveState::error && localSaveFailed) {
        return {QStringLiteral("exclamationmark.triangle"), QStringLiteral("Not saved"), BrandTheme::orange(),
                BrandTheme::orange(), help};
    }
    // Saved here; an upload is tried again, or is slow to be answered.
    if (accountSync == AccountSync::changesWaiting) {
        return {QStringLiteral("icloud.slash"), QStringLiteral("Changes waiting to sync"), BrandTheme::orange(),
                BrandTheme::orange(),
                message.empty() ? QStringLiteral("Your changes are saved on this computer. Glimsora sends them to "
                                                 "your account as soon as it answers.")
                                : text};
    }
    if (!message.empty() && saveState == SaveState::error) {
        return {QStringLiteral("icloud.slash"), QStringLiteral("Saved locally"), BrandTheme::orange(), BrandTheme::orange(),
                text};
    }
    if (loadState == LoadState::error) {
        return {QStringLiteral("exclamationmark.circle"), QStringLiteral("Needs attention"), BrandTheme::orange(),
                BrandTheme::orange(), help};
    }
    // Until then the controls show the defaults, which are not the user's settings.
    if (loadState == LoadState::loading) {
        return {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("Loading your settings…"),
                BrandTheme::faint(), BrandTheme::mute(), std::nullopt};
    }
    // The controls work, for this computer only: the account's settings are not what they show.
    if (accountSync == AccountSync::copyUnknown) {
        return {QStringLiteral("icloud.slash"), QStringLiteral("Account settings not loaded"), BrandTheme::orange(),
                BrandTheme::orange(), help};
    }
    // Below the settings' own troubles a message still stands under the camera's status: an
    // account's copy that could not be read is said here, before the next change replaces it.
    InspectorHeaderStatus status = cameraStatus(cameraActive, camera);
    status.help = help;
    return status;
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
    symbol_->setBoxWidth(symbolBoxWidth);
    auto* dot = new StatusDot(statusRow_);
    dot_ = dot;
    mark_ = new StatusMark(symbol_, dot, statusRow_);
    statusText_ = makeLabel(QString(), BrandTheme::font(14, QFont::DemiBold), BrandTheme::ink(), statusRow_);
    status->addWidget(mark_);
    status->addWidget(statusText_);
    status->addStretch(1);
    texts->addWidget(statusRow_);
    consumer_ = makeLabel(QString(), BrandTheme::font(11, QFont::Medium), BrandTheme::mute(), this);
    consumer_->setMinimumWidth(1);
    texts->addWidget(consumer_);
    feedIssue_ = makeLabel(QString(), BrandTheme::font(11, QFont::Medium), BrandTheme::ink(), this);
    feedIssue_->setWordWrap(true);
    texts->addWidget(feedIssue_);
    // The problem's own words, however long, wrapped to the column: a tooltip would run off the
    // window and show only under the pointer.
    help_ = widgets::label(QString(), 11, QFont::Normal, BrandTheme::mute(), true);
    help_->setObjectName("statusHelp");
    help_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    help_->hide();
    texts->addWidget(help_);
    row->addLayout(texts, 1);

    account_ = new AccountButton(this);
    account_->setAutoRaise(true);
    account_->setIcon(QIcon(SymbolImage::pixmap(QStringLiteral("person.crop.circle"), 20, BrandTheme::mute(),
                                                QFont::Normal, 2.0)));
    account_->setIconSize(QSize(20, 20));
    account_->setToolTip(QStringLiteral("Account"));
    account_->setAccessibleName(QStringLiteral("Account"));
    account_->setCursor(Qt::PointingHandCursor);
    connect(account_, &QToolButton::clicked, this, [this] { model_.setShowingAccount(true); });
    row->addWidget(account_, 0, Qt::AlignVCenter);

    const QEasingCurve curve = easeInOutCurve();
    const int fade = inspectorHeaderFadeMilliseconds;
    tint_ = new ColorFade(
        BrandTheme::faint(), fade, curve,
        [this, dot](const QColor& color) {
            symbol_->setColor(color);
            dot->color = color;
            dot->update();
        },
        this);
    textColor_ = new ColorFade(
        BrandTheme::ink(), fade, curve, [this](const QColor& color) { setLabelColor(statusText_, color); }, this);
    symbolFade_ = new WidgetFade(symbol_, fade, curve);
    dotFade_ = new WidgetFade(dot_, fade, curve);
    consumerFade_ = new WidgetFade(consumer_, fade, curve);
    feedIssueFade_ = new WidgetFade(feedIssue_, fade, curve);

    for (auto changed : {&GlimsoraAppModel::messageChanged, &GlimsoraAppModel::saveStateChanged,
                         &GlimsoraAppModel::localSaveFailedChanged, &GlimsoraAppModel::loadStateChanged,
                         &GlimsoraAppModel::accountSyncChanged, &GlimsoraAppModel::activityChanged,
                         &GlimsoraAppModel::cameraStateChanged}) {
        connect(&model_, changed, this, &InspectorHeader::refresh);
    }
    refresh();
}

bool InspectorHeader::isFading() const {
    return tint_->isFading() || textColor_->isFading() || symbolFade_->isFading() || dotFade_->isFading() ||
           consumerFade_->isFading() || feedIssueFade_->isFading();
}

void InspectorHeader::refresh() {
    const VcamActivity& activity = model_.activity();
    const std::string& message = model_.message();
    // Only the camera coming into use or going idle and a new message animate, and never the
    // first look or a header that is not on screen.
    const bool animated = isVisible() && watched_ && (watched_->first != activity.active || watched_->second != message);
    watched_ = {activity.active, message};

    status_ = inspectorHeaderStatus(message, model_.saveState(), model_.localSaveFailed(), model_.loadState(),
                                    model_.accountSync(), activity.active, model_.cameraState().condition());
    const bool hasSymbol = status_.systemImage.has_value();
    if (hasSymbol) symbol_->setName(*status_.systemImage);
    static_cast<StatusMark*>(mark_)->setSymbolShown(hasSymbol);
    symbolFade_->setShown(hasSymbol, animated);
    dotFade_->setShown(!hasSymbol, animated);
    tint_->setColor(status_.tint, animated);
    textColor_->setColor(status_.textColor, animated);
    statusText_->setText(status_.text);
    statusRow_->setToolTip(status_.text);
    help_->setText(status_.help.value_or(QString()));
    help_->setVisible(status_.help.has_value());

    const auto consumer = activity.consumerSummary();
    const auto feedIssue = activity.feedIssueSummary();
    // One line, cut at the end when the column is too narrow. A line that is fading out keeps
    // its last text.
    if (consumer) {
        const QString consumerText = QString::fromStdString(*consumer);
        consumer_->setText(
            consumer_->fontMetrics().elidedText(consumerText, Qt::ElideRight, std::max(consumer_->width(), 200)));
        consumer_->setToolTip(consumerText);
    }
    consumerFade_->setShown(consumer.has_value(), animated);
    if (feedIssue) feedIssue_->setText(QString::fromStdString(*feedIssue));
    feedIssue_->setMaximumHeight(feedIssue_->fontMetrics().lineSpacing() * 2 + 2);
    feedIssueFade_->setShown(feedIssue.has_value(), animated);
}

} // namespace glimsora
