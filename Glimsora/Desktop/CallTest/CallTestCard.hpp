#pragma once

#include "Glimsora/CallTest/CallTestApp.hpp"

#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace glimsora {

class GlimsoraAppModel;

// The card under the live preview that starts and stops a call test. With no test running it
// invites the user to try Glimsora in a meeting app and offers one chip per app; while a test
// runs it says whether the camera is live yet and offers Stop. It stores nothing: it shows the
// state it is given and reports each click.
class CallTestCard : public QWidget {
    Q_OBJECT

public:
    explicit CallTestCard(QWidget* parent = nullptr);

    // `test`: the application of the running test, none while no test runs. `live`: the virtual
    // camera delivers frames to some application (not necessarily the one under test).
    void setState(std::optional<CallTestApp> test, bool live);

    std::optional<CallTestApp> test() const { return test_; }
    bool live() const { return live_; }

signals:
    // A chip was clicked.
    void startRequested(glimsora::CallTestApp app);
    // Stop was clicked.
    void stopRequested();

private:
    void rebuild();
    QWidget* pickerState();
    QWidget* activeState(CallTestApp app);

    std::optional<CallTestApp> test_;
    bool live_ = false;
    QHBoxLayout* layout_;
};

// Shows `model`'s call test and camera use on `card` from now on; a chip starts a test in the
// model and Stop ends it.
void bindToModel(CallTestCard& card, GlimsoraAppModel& model);

} // namespace glimsora
