#pragma once

#include "Glimsora/Desktop/Tray/TrayState.hpp"
#include "Platform/WindowSystem/PanelAppearance.hpp"

#include <QObject>
#include <QRect>
#include <QSystemTrayIcon>

#include <memory>
#include <vector>

class QMenu;
class QAction;
class QScrollArea;

namespace glimsora {

class MenuBarContentView;

// Where the tray window opens: next to the icon when the tray tells where the icon is (below it
// in the upper half of the screen, above it in the lower half), otherwise near the top right
// of the screen; always inside the screen's available area.
QPoint trayWindowPosition(const QRect& iconGeometry, const QRect& available, const QSize& windowSize);

// The application's icon in the system tray. Its picture follows the model's symbol, drawn light
// on dark panels and dark on light ones: an X11 tray's tone is read from the tray itself each
// time it shows the icon, other trays' is guessed from the desktop; a click opens the tray window as a popup beside it; its
// context menu offers the same choices and actions as the window and reports them through the
// signals of the window's content.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    void setState(const TrayState& state);
    // The tone of the panels the icon sits on; followed from the tray and the desktop from the start.
    void setPanelTone(windowing::PanelTone tone);
    windowing::PanelTone panelTone() const { return panelTone_; }
    // Shows the icon; false when the desktop has no system tray now (the main window then stays
    // the way to reach Glimsora). The icon moves into a tray that appears later, or comes back.
    bool show();

    QSystemTrayIcon& systemTrayIcon() { return icon_; }
    QMenu& contextMenu() { return *menu_; }
    // What the tray window shows.
    MenuBarContentView& content() { return *content_; }
    QWidget& popup() { return *popup_; }
    const TrayState& state() const { return state_; }
    // Where the icon is on the screen; invalid when the tray does not tell.
    QRect iconGeometry() const;
    // Opens the tray window as a popup beside the icon, within the free area of the icon's screen
    // (its rows scroll where the area is shorter), the keyboard in its rows.
    void openWindow();

protected:
    // Reads the tray's tone again whenever the tray shows the icon.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The icon's own window once an X11 tray embedded it; null otherwise.
    const QWindow* embeddedWindow() const;
    // Sizes the tray window to its content within the free area of the icon's screen, beside the
    // icon.
    void placeWindow();
    void followPanel();
    void buildMenu();
    void updateMenu();
    void updatePicture();

    QSystemTrayIcon icon_;
    std::unique_ptr<QWidget> popup_;
    QScrollArea* scroll_ = nullptr;
    MenuBarContentView* content_ = nullptr;
    std::unique_ptr<QMenu> menu_;
    std::vector<QAction*> lookActions_;
    std::vector<QAction*> sharpenActions_;
    TrayState state_;
    windowing::PanelToneWatcher panelToneWatcher_;
    windowing::PanelTone panelTone_ = panelToneWatcher_.tone();
    QString shownSymbol_;
};

} // namespace glimsora
