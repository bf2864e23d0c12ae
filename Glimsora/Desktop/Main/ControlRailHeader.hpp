#pragma once

#include "Glimsora/AppCore/Model/AccountTypes.hpp"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QToolButton;

namespace glimsora {

class GlimsoraAppModel;
class SymbolView;

// What the inspector's header says about the app: a symbol (or a dot when none), the words, their
// colours and the tooltip (the words when none).
struct InspectorHeaderStatus {
    std::optional<QString> systemImage;
    QString text;
    QColor tint;
    QColor textColor;
    std::optional<QString> help;

    friend bool operator==(const InspectorHeaderStatus&, const InspectorHeaderStatus&) = default;
};

// A save problem with a message first, then a load problem, then whether the camera is live.
InspectorHeaderStatus inspectorHeaderStatus(const std::string& message, SaveState saveState, LoadState loadState,
                                            bool cameraActive);

// The inspector's header: the logo, the status row with who uses the camera and any feed
// problem under it, and the account entry.
class InspectorHeader : public QWidget {
    Q_OBJECT

public:
    explicit InspectorHeader(GlimsoraAppModel& model, QWidget* parent = nullptr);

    const InspectorHeaderStatus& status() const { return status_; }
    QLabel* statusLabel() const { return statusText_; }
    QWidget* statusRow() const { return statusRow_; }
    QLabel* consumerLabel() const { return consumer_; }
    QLabel* feedIssueLabel() const { return feedIssue_; }
    QToolButton* accountButton() const { return account_; }

private:
    void refresh();

    GlimsoraAppModel& model_;
    InspectorHeaderStatus status_;
    QWidget* statusRow_;
    SymbolView* symbol_;
    QWidget* dot_;
    QLabel* statusText_;
    QLabel* consumer_;
    QLabel* feedIssue_;
    QToolButton* account_;
};

} // namespace glimsora
