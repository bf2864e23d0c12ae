#pragma once

#include "Glimsora/AppCore/Devices/ExtensionHealth.hpp"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <optional>

class QVBoxLayout;

namespace glimsora {

// What the call coach shows, read afresh from the model at every change.
struct CallCoachState {
    // The application under test.
    struct App {
        QString title;
        QStringList steps;
        bool installed = false;
        bool running = false;
        // A meeting page in the browser rather than an installed program.
        bool webMeeting = false;

        bool operator==(const App&) const = default;
    };
    std::optional<App> app; // none: no test runs and the card is not drawn
    bool live = false;      // the virtual camera delivers frames to some application
    std::optional<QString> consumerSummary;
    ExtensionHealth health = ExtensionHealth::checking;

    bool operator==(const CallCoachState&) const = default;
};

// The card of the floating call coach: a header with a close button, then by the state either
// the live confirmation, the numbered steps with help and a waiting line, or the message for an
// application that is not installed. Shows the repair help once it has been on screen for a
// while without the camera going live. It is `panelHeight` tall, or taller when its texts need it.
class CallCoachView : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 320;
    static constexpr int panelHeight = 396;
    static constexpr int cardMargin = 16;
    static constexpr int cardRadius = 16;

    explicit CallCoachView(std::chrono::milliseconds helpDelay = std::chrono::seconds(25), QWidget* parent = nullptr);

    void setState(const CallCoachState& state);
    const CallCoachState& state() const { return state_; }
    bool waitedLong() const { return waitedLong_; }

signals:
    void closeRequested();    // the header's close button
    void doneRequested();     // "Looks good — done"
    void reopenRequested();   // open the application under test again
    void approveRequested();  // approve loading the camera module
    void moveRequested();     // move Glimsora into ~/Applications
    void repairRequested();   // install the camera again

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    QWidget* header(const CallCoachState::App& app);
    QWidget* liveBody();
    QWidget* instructionsBody(const CallCoachState::App& app);
    QWidget* notInstalledBody(const CallCoachState::App& app);
    QWidget* disclaimer(const CallCoachState::App& app);
    QWidget* stepRow(int number, const QString& text, bool done);
    QWidget* missingCameraFallback();
    QWidget* fallbackRow(const QString& text, const QString& actionTitle, void (CallCoachView::*signal)());
    QWidget* waitingLine(bool withReopen);
    QString liveDetail() const;

    CallCoachState state_;
    bool waitedLong_ = false;
    bool helpWaitStarted_ = false;
    QTimer helpTimer_;
    QWidget* card_ = nullptr;
    QVBoxLayout* cardLayout_ = nullptr;
};

} // namespace glimsora
