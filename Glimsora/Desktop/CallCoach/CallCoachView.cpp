/*
 * Builds the call coach card and rebuilds it whole whenever the state is set or the help delay
 * runs out. rebuild clears the card, hides it when the state has no app, and otherwise picks one
 * of three bodies: the live body, the step instructions when the app is installed, or the
 * not-installed message. The instructions may carry a help row chosen from the extension health or
 * from the help delay having elapsed since the view was first shown. Buttons only emit the view's
 * signals; the caller maps them to actions.
 */
#include "Glimsora/Desktop/CallCoach/CallCoachView.hpp"

#include "Glimsora/Desktop/Icons/SymbolImage.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Notices/AuxiliaryWidgets.hpp"
#include "Glimsora/Desktop/Theme/ApertureMark.hpp"
#include "Glimsora/Desktop/Theme/BrandButton.hpp"
#include "Glimsora/Desktop/Theme/CardFrame.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace glimsora {
namespace {

// Installs the row on owner at construction, with zero margins, so only the spacing and the
// caller's margins separate children.
QHBoxLayout* row(QWidget* owner, int spacing, Qt::Alignment alignment = Qt::AlignVCenter) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(alignment);
    return layout;
}

// Returns the same widget so it can be named inline where it is added.
QWidget* named(QWidget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

CallCoachView::CallCoachView(std::chrono::milliseconds helpDelay, QWidget* parent) : QWidget(parent) {
    // The area around the card, inside cardMargin, stays transparent so the card's shadow and
    // rounded corners show.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(cardMargin, cardMargin, cardMargin, cardMargin);
    card_ = new CardFrame(CardStyle{cardRadius, BrandTheme::card(), BrandTheme::hairline(),
                                    ShadowStyle{withOpacity(Qt::black, 0.22), 22, {0, 10}}});
    outer->addWidget(card_);
    cardLayout_ = new QVBoxLayout(card_);
    cardLayout_->setContentsMargins(0, 0, 0, 0);
    cardLayout_->setSpacing(0);

    // The help timer is single-shot and is started only by showEvent, not here.
    helpTimer_.setSingleShot(true);
    helpTimer_.setTimerType(Qt::PreciseTimer);
    helpTimer_.setInterval(helpDelay);
    // waitedLong_ is never reset: once the delay has passed, every later rebuild may offer the
    // repair row.
    connect(&helpTimer_, &QTimer::timeout, this, [this] {
        waitedLong_ = true;
        rebuild();
    });
    // Builds the initial layout from the state as it stands, before any setState.
    rebuild();
}

void CallCoachView::setState(const CallCoachState& state) {
    // Every state change rebuilds every widget; the controller calls this only when the state
    // differs.
    state_ = state;
    rebuild();
}

void CallCoachView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The wait starts once, when the card is first on screen; it never starts again.
    if (!helpWaitStarted_) {
        helpWaitStarted_ = true;
        helpTimer_.start();
    }
}

void CallCoachView::rebuild() {
    // Drops the previous header and body before the new ones are added.
    widgets::clear(*cardLayout_);
    card_->setVisible(state_.app.has_value());
    if (state_.app) {
        const auto& app = *state_.app;
        cardLayout_->addWidget(header(app));
        cardLayout_->addWidget(widgets::hairline());
        // Live takes precedence: a live state shows the live body even if the app is not
        // installed. Otherwise an installed app gets the instructions and any other app the
        // not-installed message.
        QWidget* body = state_.live ? liveBody() : app.installed ? instructionsBody(app) : notInstalledBody(app);
        cardLayout_->addWidget(body, 1);
    }
    // The panel's usual height, taller when every text at its full height needs more: a text is
    // never cut short.
    const int needed = state_.app ? layout()->totalHeightForWidth(panelWidth) : 0;
    // When the layout needs more than panelHeight at panelWidth, the larger height wins. With no
    // app the view keeps panelHeight.
    setFixedSize(panelWidth, std::max(panelHeight, needed));
}

// The close button sits beside the title and subtitle, which read "in" followed by the app title,
// and emits closeRequested.
QWidget* CallCoachView::header(const CallCoachState::App& app) {
    auto* header = named(new QWidget, "header");
    auto* layout = row(header, 9);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->addWidget(new ApertureMark(22));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(named(widgets::label("Testing your camera", 13, QFont::DemiBold, BrandTheme::ink()), "coachTitle"));
    titles->addWidget(named(widgets::label("in " + app.title, 11, QFont::Medium, BrandTheme::mute()), "coachSubtitle"));
    layout->addLayout(titles);
    layout->addStretch(1);
    auto* close = widgets::plainButton(QString(), 11, QFont::Bold, BrandTheme::faint());
    close->setObjectName("closeButton");
    close->setIcon(QIcon(SymbolImage::pixmap("xmark", 13, BrandTheme::faint())));
    close->setIconSize(QSize(13, 13));
    close->setFixedSize(25, 25);
    close->setToolTip("Close the test guide");
    connect(close, &QPushButton::clicked, this, &CallCoachView::closeRequested);
    layout->addWidget(close);
    return header;
}

QString CallCoachView::liveDetail() const {
    const QString sentence = "This is exactly what other people see on the call.";
    // With a summary S the detail reads "S. This is exactly what other people see on the call."
    if (state_.consumerSummary) return *state_.consumerSummary + ". " + sentence;
    return "Glimsora is now your camera. " + sentence;
}

QWidget* CallCoachView::liveBody() {
    auto* body = named(new QWidget, "liveBody");
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    // Stretches above and below centre the disc, title, detail and button vertically.
    layout->addStretch(1);
    auto* disc = new widgets::Disc(54, withOpacity(BrandTheme::live(), 0.14));
    disc->setSymbol("checkmark", 24, BrandTheme::live());
    layout->addWidget(disc, 0, Qt::AlignHCenter);
    layout->addWidget(named(widgets::label("You\u2019re live", 17, QFont::DemiBold, BrandTheme::ink()), "liveTitle"), 0,
                      Qt::AlignHCenter);
    auto* detail = widgets::label(liveDetail(), 12, QFont::Normal, BrandTheme::mute(), true);
    detail->setAlignment(Qt::AlignHCenter);
    layout->addWidget(named(detail, "liveDetail"));
    auto* done = new BrandButton(BrandPrimaryButtonStyle(), "Looks good \u2014 done");
    done->setObjectName("doneButton");
    connect(done, &BrandButton::clicked, this, &CallCoachView::doneRequested);
    layout->addWidget(done);
    layout->addStretch(1);
    return body;
}

// A help row, when there is one, goes between the steps and the waiting line. Reopen is offered
// only while the app is not running.
QWidget* CallCoachView::instructionsBody(const CallCoachState::App& app) {
    auto* body = named(new QWidget, "instructionsBody");
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(14);
    layout->addWidget(disclaimer(app));
    auto* steps = new QVBoxLayout;
    steps->setSpacing(11);
    for (int position = 0; position < app.steps.size(); ++position) {
        // Numbering starts at 1. When the app is running, only the first step shows as done; with
        // three steps that gives a check, then 2, then 3.
        steps->addWidget(stepRow(position + 1, app.steps[position], position == 0 && app.running));
    }
    layout->addLayout(steps);
    layout->addStretch(1);
    if (QWidget* help = missingCameraFallback()) layout->addWidget(help);
    layout->addWidget(waitingLine(!app.running));
    return body;
}

// Passing false to waitingLine leaves out Reopen, since there is no installed app to reopen.
QWidget* CallCoachView::notInstalledBody(const CallCoachState::App& app) {
    auto* body = named(new QWidget, "notInstalledBody");
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);
    layout->addWidget(disclaimer(app));
    auto* message = new QWidget;
    auto* messageRow = row(message, 9, Qt::AlignTop);
    messageRow->addWidget(widgets::symbol("questionmark.app.dashed", 15, BrandTheme::mute()), 0, Qt::AlignTop);
    messageRow->addWidget(named(widgets::label("We couldn\u2019t find " + app.title +
                                                   " on this computer. Open it yourself and choose \u201cGlimsora\u201d "
                                                   "as your camera \u2014 we\u2019ll confirm the moment it goes live.",
                                               12, QFont::Normal, BrandTheme::ink(), true),
                                "notInstalledText"),
                          1);
    layout->addWidget(message);
    layout->addStretch(1);
    layout->addWidget(waitingLine(false));
    return body;
}

QWidget* CallCoachView::disclaimer(const CallCoachState::App& app) {
    auto* frame = widgets::roundedFrame(withOpacity(BrandTheme::accentTint(), 0.6), 8);
    auto* layout = row(frame, 8, Qt::AlignTop);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(widgets::symbol("lock.shield", 11, BrandTheme::mute()), 0, Qt::AlignTop);
    // The web-meeting text covers an empty meeting; the other covers camera settings.
    const QString text = app.webMeeting
                             ? "This opens an empty meeting only you can see. No one else is invited or notified."
                             : "This just opens your camera settings \u2014 you\u2019re not in a call and no one can see you.";
    layout->addWidget(named(widgets::label(text, 11, QFont::Normal, BrandTheme::mute(), true), "disclaimer"), 1);
    return frame;
}

QWidget* CallCoachView::stepRow(int number, const QString& text, bool done) {
    auto* step = named(new QWidget, "step");
    auto* layout = row(step, 10, Qt::AlignTop);
    auto* disc = new widgets::Disc(20, done ? BrandTheme::live() : BrandTheme::accentTint());
    // Each disc is named after its step number, so step 2's disc is stepDisc2.
    disc->setObjectName(QStringLiteral("stepDisc%1").arg(number));
    if (done) {
        disc->setSymbol("checkmark", 10, Qt::white);
    } else {
        disc->setText(QString::number(number), BrandTheme::font(11, QFont::DemiBold), BrandTheme::ink());
    }
    layout->addWidget(disc, 0, Qt::AlignTop);
    layout->addWidget(widgets::label(text, 12.5, QFont::Normal, BrandTheme::ink(), true), 1);
    return step;
}

QWidget* CallCoachView::missingCameraFallback() {
    // A health that needs user action takes precedence over the timed repair offer, whatever
    // waitedLong_ is.
    switch (state_.health) {
    case ExtensionHealth::needsApproval:
        return fallbackRow("Glimsora isn't in the camera list yet \u2014 your system is waiting for your approval.",
                           "Approve", &CallCoachView::approveRequested);
    case ExtensionHealth::notInApplications:
        return fallbackRow("Glimsora needs to be in ~/Applications before the camera can install.",
                           "Move to ~/Applications", &CallCoachView::moveRequested);
    default:
        break;
    }
    // The repair row appears only after the help delay and while the state is not live. Otherwise
    // no help row is shown.
    if (waitedLong_ && !state_.live) {
        return fallbackRow("Don't see \u201cGlimsora\u201d in the camera list?", "Repair camera",
                           &CallCoachView::repairRequested);
    }
    return nullptr;
}

QWidget* CallCoachView::fallbackRow(const QString& text, const QString& actionTitle,
                                    void (CallCoachView::*signal)()) {
    auto* frame = widgets::roundedFrame(withOpacity(BrandTheme::orange(), 0.08), 8,
                                        withOpacity(BrandTheme::orange(), 0.25));
    // The helpRow property marks the frame as a help row.
    frame->setProperty("helpRow", true);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    layout->addWidget(named(widgets::label(text, 11.5, QFont::Normal, BrandTheme::ink(), true), "helpText"));
    auto* button = widgets::plainButton(actionTitle, 11.5, QFont::DemiBold, BrandTheme::accent());
    button->setObjectName("helpButton");
    connect(button, &QPushButton::clicked, this, signal);
    layout->addWidget(button, 0, Qt::AlignLeft);
    return frame;
}

QWidget* CallCoachView::waitingLine(bool withReopen) {
    auto* line = named(new QWidget, "waitingLine");
    auto* layout = row(line, 8);
    layout->addWidget(new widgets::Spinner);
    layout->addWidget(widgets::label("Waiting for Glimsora\u2026", 12, QFont::Medium, BrandTheme::mute()));
    layout->addStretch(1);
    // Only the instructions body asks for Reopen, and only while the app is not running.
    if (withReopen) {
        auto* reopen = widgets::plainButton("Reopen", 11.5, QFont::DemiBold, BrandTheme::accent());
        reopen->setObjectName("reopenButton");
        connect(reopen, &QPushButton::clicked, this, &CallCoachView::reopenRequested);
        layout->addWidget(reopen);
    }
    return line;
}

} // namespace glimsora
