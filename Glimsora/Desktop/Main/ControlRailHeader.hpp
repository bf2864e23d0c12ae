#pragma once

#include "Glimsora/AppCore/Devices/CameraState.hpp"
#include "Glimsora/AppCore/Model/AccountTypes.hpp"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>

class QLabel;
class QToolButton;

namespace glimsora {

class ColorFade;
class GlimsoraAppModel;
class SymbolView;
class WidgetFade;

// How long the header takes to blend from one state to the next (with the ease-in-out curve).
constexpr int inspectorHeaderFadeMilliseconds = 200;

// What the inspector's header says about the app: a symbol (or a dot when none), the words, their
// colours and the problem in full, shown under them when there is one.
struct InspectorHeaderStatus {
    std::optional<QString> systemImage;
    QString text;
    QColor tint;
    QColor textColor;
    std::optional<QString> help;

    friend bool operator==(const InspectorHeaderStatus&, const InspectorHeaderStatus&) = default;
};

// A save problem first (a settings file that could not be written, then changes that wait to
// reach the account, then a cloud push that failed after the file was written), then a load
// problem, then settings still loading, then an account's copy that could not be loaded, then
// whether the camera is live, then the camera's installation when video apps cannot see the
// camera; under these last, the model's message when it has one.
InspectorHeaderStatus inspectorHeaderStatus(const std::string& message, SaveState saveState, bool localSaveFailed,
                                            LoadState loadState, AccountSync accountSync, bool cameraActive,
                                            CameraCondition camera = CameraCondition::on);

// The inspector's header: the logo, the status row with who uses the camera, any feed problem and
// the status's problem in full under it, and the account entry. When the camera comes into use or goes idle, or the
// message changes, the status colours blend to the new ones and the symbol, dot and summary
// lines that come or go fade; any other change shows at once.
class InspectorHeader : public QWidget {
    Q_OBJECT

public:
    explicit InspectorHeader(GlimsoraAppModel& model, QWidget* parent = nullptr);

    const InspectorHeaderStatus& status() const { return status_; }
    QLabel* statusLabel() const { return statusText_; }
    QWidget* statusRow() const { return statusRow_; }
    QLabel* consumerLabel() const { return consumer_; }
    QLabel* feedIssueLabel() const { return feedIssue_; }
    QLabel* helpLabel() const { return help_; }
    QToolButton* accountButton() const { return account_; }
    const ColorFade& tintFade() const { return *tint_; }
    const ColorFade& textColorFade() const { return *textColor_; }
    const WidgetFade& symbolFade() const { return *symbolFade_; }
    const WidgetFade& dotFade() const { return *dotFade_; }
    const WidgetFade& consumerFade() const { return *consumerFade_; }
    const WidgetFade& feedIssueFade() const { return *feedIssueFade_; }
    bool isFading() const;

private:
    void refresh();

    GlimsoraAppModel& model_;
    InspectorHeaderStatus status_;
    QWidget* statusRow_;
    QWidget* mark_;
    SymbolView* symbol_;
    QWidget* dot_;
    QLabel* statusText_;
    QLabel* consumer_;
    QLabel* feedIssue_;
    QLabel* help_;
    QToolButton* account_;
    ColorFade* tint_;
    ColorFade* textColor_;
    WidgetFade* symbolFade_;
    WidgetFade* dotFade_;
    WidgetFade* consumerFade_;
    WidgetFade* feedIssueFade_;
    // The two values whose changes animate, as the last refresh saw them.
    std::optional<std::pair<bool, std::string>> watched_;
};

} // namespace glimsora
