#pragma once

#include "Glimsora/Desktop/Tray/TrayState.hpp"

#include <QPushButton>
#include <QWidget>

#include <vector>

class QLabel;

namespace glimsora {

// One clickable row of the tray window: a preset with its checkmark, or an action with its
// symbol. It highlights while the pointer is over it.
class TrayRow : public QPushButton {
    Q_OBJECT

public:
    static TrayRow* preset(const QString& title);
    static TrayRow* action(const QString& title, const QString& symbol);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QString title() const { return title_; }

private:
    explicit TrayRow(const QString& title);

    QString title_;
    bool selected_ = false;
    QLabel* titleLabel_ = nullptr;
    QWidget* checkmark_ = nullptr;
};

// The content of the tray icon's window: the logo, the name and the status, the look and
// sharpen lists with a checkmark on the current choice, and four actions.
class TrayWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int windowWidth = 272;

    explicit TrayWindow(QWidget* parent = nullptr);

    void setState(const TrayState& state);

    const std::vector<TrayRow*>& lookRows() const { return lookRows_; }
    const std::vector<TrayRow*>& sharpenRows() const { return sharpenRows_; }
    const std::vector<TrayRow*>& actionRows() const { return actionRows_; }
    QString statusWord() const;
    QColor statusColor() const { return statusColor_; }

signals:
    void lookPresetChosen(glimsora::LookPresetId id);
    void sharpenChosen(glimsora::QualityPresetId id);
    void openRequested();
    void repairRequested();
    void updateCheckRequested();
    void quitRequested();

private:
    QWidget* header();
    QWidget* lists();
    QWidget* actions();

    std::vector<TrayRow*> lookRows_;
    std::vector<TrayRow*> sharpenRows_;
    std::vector<TrayRow*> actionRows_;
    QLabel* statusWord_ = nullptr;
    QLabel* statusDot_ = nullptr;
    QColor statusColor_;
};

} // namespace glimsora
