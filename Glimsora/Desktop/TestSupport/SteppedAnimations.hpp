#pragma once

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QVariantAnimation>

namespace glimsora::testing {

// Drives every Qt animation of the program by a clock the test moves, so that a test can look
// at a fade half-way through whatever the machine's load. Installed for its lifetime.
class SteppedAnimations : public QAnimationDriver {
public:
    SteppedAnimations() {
        install();
        // Qt stops an idle driver and, on restarting it, lets the wall-clock time in between
        // into the animations; an endless animation keeps this one running throughout.
        keepRunning_.setStartValue(0.0);
        keepRunning_.setEndValue(1.0);
        keepRunning_.setDuration(1000);
        keepRunning_.setLoopCount(-1);
        keepRunning_.start();
        step(0);
    }
    ~SteppedAnimations() override {
        keepRunning_.stop();
        uninstall();
    }

    // Moves the animations' clock on by `milliseconds` and updates every running animation.
    void step(qint64 milliseconds) {
        // An animation started since the last step joins the clock in two queued calls (the
        // animation joins Qt's timer, then the timer starts this driver).
        for (int turn = 0; turn < 2; ++turn) QCoreApplication::processEvents();
        advance();
        elapsed_ += milliseconds;
        advance();
    }
    qint64 elapsed() const override { return elapsed_; }

private:
    qint64 elapsed_ = 0;
    QVariantAnimation keepRunning_;
};

} // namespace glimsora::testing
