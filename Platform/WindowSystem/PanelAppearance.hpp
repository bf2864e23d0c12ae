#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <optional>

class QDBusVariant;
class QDir;

// Whether the desktop's panels, where the tray icons sit, are drawn light or dark, so that a tray
// icon can be drawn to stand out on them (the menu bar's appearance, on the desktops of Linux).
namespace windowing {

enum class PanelTone { light, dark };

// What tells the panels' tone.
struct DesktopAppearance {
    // XDG_CURRENT_DESKTOP: the desktops, separated by colons ("ubuntu:GNOME").
    QString currentDesktops;
    // The colour scheme the desktop portal reports: 0 no preference, 1 dark, 2 light.
    std::optional<unsigned> portalColorScheme;
    // KDE's Plasma style, the name in plasmarc's [Theme] ("default", "breeze-dark", ...); empty
    // for Plasma's own default.
    QString plasmaStyle;
    // The window background of KDE's colour scheme (kdeglobals); invalid when none is saved.
    QColor kdeWindowBackground;
};

// GNOME, Unity, Cinnamon and Pantheon draw their panels dark in every theme. A Plasma style named
// dark or light is drawn so; the others, Plasma's default Breeze among them, take the colours of
// KDE's colour scheme, light unless it says otherwise. Elsewhere the panels follow the colour
// scheme the portal reports, light when it reports none.
PanelTone panelTone(const DesktopAppearance& appearance);

// The desktop's appearance as far as it can be read without waiting: the environment and KDE's
// settings files in the user's configuration folder; the portal's colour scheme is not read here.
DesktopAppearance currentDesktopAppearance();
// The same, for `currentDesktops` and KDE's files in `configFolder`.
DesktopAppearance readDesktopAppearance(const QString& currentDesktops, const QDir& configFolder);

// Follows the panels' tone: starts from the environment and the settings files, then asks the
// desktop portal (without blocking) and listens for its changes of colour scheme, at which it
// reads the settings files again (KDE saves its colour scheme there as the portal reports it).
class PanelToneWatcher : public QObject {
    Q_OBJECT

public:
    explicit PanelToneWatcher(QObject* parent = nullptr);

    PanelTone tone() const { return panelTone(appearance_); }

signals:
    void toneChanged(windowing::PanelTone tone);

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void setPortalColorScheme(unsigned scheme);

    DesktopAppearance appearance_;
};

} // namespace windowing
