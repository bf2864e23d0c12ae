/*
 * Builds the call coach panel for a model's call test and keeps its view in step with the model.
 * present either raises the panel already shown or creates a view and a panel, hands the view to
 * follow, places the panel and shows it. follow recomputes the coach state through a zero-interval
 * single-shot timer that is restarted by the notify signal of each property declared in the
 * model's own class, so a burst of changes costs one recomputation. It also routes the view's
 * requests to model actions. dismiss hides the panel and defers its deletion.
 */
#include "Glimsora/Desktop/CallCoach/CallCoachController.hpp"

#include "Glimsora/AppModel/GlimsoraAppModel.hpp"
#include "Glimsora/Desktop/CallCoach/CallCoachPanel.hpp"
#include "Glimsora/Desktop/CallCoach/CallCoachView.hpp"
#include "Glimsora/Desktop/Controls/QtText.hpp"
#include "Glimsora/Desktop/Notices/ExtensionActions.hpp"

#include <QMetaProperty>
#include <QTimer>

namespace glimsora {
namespace {

// What the coach shows for the model as it is now; installed and running are asked anew.
CallCoachState coachState(const GlimsoraAppModel& model, const workspace::ApplicationLookup& applications) {
    CallCoachState state;
    state.live = model.activity().active;
    if (const auto summary = model.activity().consumerSummary()) state.consumerSummary = QString::fromStdString(*summary);
    state.health = model.extensionHealth();
    // Without a call test, state.app stays empty and the view hides its card.
    if (const auto app = model.callTest()) {
        CallCoachState::App shown;
        shown.title = qText(title(*app));
        for (const std::string_view step : steps(*app)) shown.steps << qText(step);
        shown.installed = isInstalled(*app, applications);
        shown.running = isRunning(*app, applications);
        // An app with no bundle identifiers counts as a web meeting, which picks the view's
        // meeting disclaimer.
        shown.webMeeting = bundleIdentifiers(*app).empty();
        state.app = shown;
    }
    return state;
}

} // namespace

CallCoachController::CallCoachController() : CallCoachController(Dependencies{}) {}

CallCoachController::CallCoachController(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

CallCoachController::~CallCoachController() {
    // panel_ is a QPointer, so data() is null once the panel is gone, and deleting null does
    // nothing.
    delete panel_.data();
}

void CallCoachController::present(GlimsoraAppModel& model) {
    // panel_ is null after dismiss or once the panel has been destroyed elsewhere; only then is a
    // new one built.
    if (panel_) {
        panel_->orderFrontRegardless();
        return;
    }
    auto* view = new CallCoachView(dependencies_.helpDelay);
    panel_ = new CallCoachPanel(view);
    // The view must be following the model before the panel is placed and shown.
    follow(*view, model);
    panel_->positionTopTrailing();
    panel_->orderFrontRegardless();
}

void CallCoachController::dismiss() {
    if (!panel_) return;
    panel_->hide();
    // The test often ends from a button on the panel itself, which is still delivering its click.
    panel_->deleteLater();
    // Clearing panel_ at once means a present during the pending deletion builds a new panel
    // instead of raising the dying one.
    panel_ = nullptr;
}

void CallCoachController::follow(CallCoachView& view, GlimsoraAppModel& model) {
    const auto applications = dependencies_.applications;
    // The model is guarded by a QPointer, so a refresh after the model is gone does nothing. The
    // applications lookup runs on every refresh, so installed and running reflect this moment.
    const auto refresh = [&view, model = QPointer<GlimsoraAppModel>(&model), applications] {
        if (!model) return;
        CallCoachState state = coachState(*model, applications());
        // Comparing first avoids tearing down and rebuilding every widget of the view when nothing
        // it shows has changed.
        if (state != view.state()) view.setState(state);
    };
    // Several values often change in one go (a sign-out changes most of them): one redraw, on
    // the next turn of the event loop, follows them all.
    auto* redraw = new QTimer(&view);
    redraw->setSingleShot(true);
    redraw->setInterval(0);
    QObject::connect(redraw, &QTimer::timeout, &view, refresh);
    // The parameterless start() is looked up as a QMetaMethod so it can be connected to notify
    // signals of any signature.
    const QMetaMethod start = QTimer::staticMetaObject.method(QTimer::staticMetaObject.indexOfSlot("start()"));
    const QMetaObject& published = *model.metaObject();
    for (int index = published.propertyOffset(); index < published.propertyCount(); ++index) {
        const QMetaProperty property = published.property(index);
        if (property.hasNotifySignal()) QObject::connect(&model, property.notifySignal(), redraw, start);
    }
    // The first state is applied at once rather than through the timer.
    refresh();

    // Closing and finishing both end the call test, and the model then dismisses the panel.
    QObject::connect(&view, &CallCoachView::closeRequested, &model, &GlimsoraAppModel::endCallTest);
    QObject::connect(&view, &CallCoachView::doneRequested, &model, &GlimsoraAppModel::endCallTest);
    QObject::connect(&view, &CallCoachView::reopenRequested, &model, [&model, applications] {
        if (const auto app = model.callTest()) launch(*app, applications());
    });
    QObject::connect(&view, &CallCoachView::approveRequested, &model, [&model] {
        // Without an extension manager the click does nothing.
        if (SystemExtensionManager* manager = model.extensionManager()) manager->approveSystemPart();
    });
    QObject::connect(&view, &CallCoachView::moveRequested, &model, [&model] { moveToApplications(model); });
    QObject::connect(&view, &CallCoachView::repairRequested, &model, [&model] {
        if (SystemExtensionManager* manager = model.extensionManager()) manager->install();
    });
}

} // namespace glimsora
