#pragma once

#include "Glimsora/Desktop/Tray/TrayState.hpp"

#include <QPushButton>
#include <QWidget>

#include <vector>

class QHBoxLayout;
class QLabel;

namespace glimsora {

class CommandCopy;

// The clickable shell of a menu row: no bezel, a soft fill while the pointer is over it, and the
// whole rectangle as its hit area; Tab reaches it, shown by the brand's focus ring, and Space or
// Enter presses it. The rows below put their content in it.
class MenuRow : public QPushButton {
    Q_OBJECT

public:
    QString title() const { return title_; }

protected:
    // `spacing` separates the pieces of the row's content.
    MenuRow(const QString& title, int spacing);

    // Adds the title to the row's content; the row is as high as the title and its padding.
    QLabel* addTitle();
    QHBoxLayout& content() { return *content_; }
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString title_;
    QHBoxLayout* content_ = nullptr;
};

// A preset of one of the menu's pick lists, with a checkmark when it is the current choice.
class MenuPresetRow : public MenuRow {
    Q_OBJECT

public:
    explicit MenuPresetRow(const QString& title);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

private:
    bool selected_ = false;
    QLabel* titleLabel_ = nullptr;
    QWidget* checkmark_ = nullptr;
};

// One of the menu's actions, its symbol before its title.
class MenuActionRow : public MenuRow {
    Q_OBJECT

public:
    MenuActionRow(const QString& title, const QString& systemImage);
};

// The content of the tray icon's window: the logo, the name and the status (with the reason when
// the camera failed, and its command to copy), the look and sharpen lists with a checkmark on the
// current choice (dimmed and disabled while the settings take no change), and four actions. The
// arrow keys move between the rows.
class MenuBarContentView : public QWidget {
    Q_OBJECT

public:
    static constexpr int windowWidth = 272;

    explicit MenuBarContentView(QWidget* parent = nullptr);

    void setState(const TrayState& state);

    const std::vector<MenuPresetRow*>& lookRows() const { return lookRows_; }
    const std::vector<MenuPresetRow*>& sharpenRows() const { return sharpenRows_; }
    const std::vector<MenuActionRow*>& actionRows() const { return actionRows_; }
    QString statusWord() const;
    QColor statusColor() const { return statusColor_; }

signals:
    void lookPresetChosen(glimsora::LookPresetId id);
    void sharpenChosen(glimsora::QualityPresetId id);
    void openRequested();
    void repairRequested();
    void updateCheckRequested();
    void quitRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* header();
    QLabel* cameraFailure();
    CommandCopy* cameraFailureCommand();
    QWidget* lists();
    QWidget* actions();

    std::vector<MenuPresetRow*> lookRows_;
    std::vector<MenuPresetRow*> sharpenRows_;
    std::vector<MenuActionRow*> actionRows_;
    QWidget* lists_ = nullptr;
    QLabel* statusWord_ = nullptr;
    QLabel* statusDot_ = nullptr;
    QLabel* cameraFailure_ = nullptr;
    CommandCopy* cameraFailureCommand_ = nullptr;
    QColor statusColor_;
};

} // namespace glimsora
