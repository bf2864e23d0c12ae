#include "Platform/WindowSystem/PanelAppearance.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace windowing {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

bool runsOn(const QString& currentDesktops, const QString& desktop) {
    return currentDesktops.split(QLatin1Char(':'), Qt::SkipEmptyParts).contains(desktop, Qt::CaseInsensitive);
}

// The portal's answer nests the value in one or two variants, by its version.
std::optional<unsigned> unwrapScheme(QVariant value) {
    while (value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    bool isNumber = false;
    const unsigned scheme = value.toUInt(&isNumber);
    return isNumber ? std::optional(scheme) : std::nullopt;
}

// A colour as KDE's settings files write it: "239,240,241" (which QSettings reads as a list).
QColor kdeColour(const QVariant& entry) {
    const QStringList parts = entry.toStringList();
    if (parts.size() != 3) return {};
    int channels[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool isNumber = false;
        channels[i] = parts[i].trimmed().toInt(&isNumber);
        if (!isNumber || channels[i] < 0 || channels[i] > 255) return {};
    }
    return QColor(channels[0], channels[1], channels[2]);
}

} // namespace

PanelTone panelTone(const DesktopAppearance& appearance) {
    for (const char* alwaysDark : {"GNOME", "Unity", "X-Cinnamon", "Pantheon"}) {
        if (runsOn(appearance.currentDesktops, QLatin1String(alwaysDark))) return PanelTone::dark;
    }
    if (runsOn(appearance.currentDesktops, QStringLiteral("KDE"))) {
        if (appearance.plasmaStyle.contains(QStringLiteral("dark"), Qt::CaseInsensitive)) return PanelTone::dark;
        if (appearance.plasmaStyle.contains(QStringLiteral("light"), Qt::CaseInsensitive)) return PanelTone::light;
        if (appearance.kdeWindowBackground.isValid()) {
            return appearance.kdeWindowBackground.lightnessF() < 0.5 ? PanelTone::dark : PanelTone::light;
        }
    }
    return appearance.portalColorScheme == 1u ? PanelTone::dark : PanelTone::light;
}

DesktopAppearance readDesktopAppearance(const QString& currentDesktops, const QDir& configFolder) {
    DesktopAppearance appearance;
    appearance.currentDesktops = currentDesktops;
    const QSettings plasmarc(configFolder.filePath(QStringLiteral("plasmarc")), QSettings::IniFormat);
    appearance.plasmaStyle = plasmarc.value(QStringLiteral("Theme/name")).toString();
    const QSettings kdeglobals(configFolder.filePath(QStringLiteral("kdeglobals")), QSettings::IniFormat);
    appearance.kdeWindowBackground = kdeColour(kdeglobals.value(QStringLiteral("Colors:Window/BackgroundNormal")));
    return appearance;
}

DesktopAppearance currentDesktopAppearance() {
    return readDesktopAppearance(qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
                                 QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
}

PanelToneWatcher::PanelToneWatcher(QObject* parent) : QObject(parent), appearance_(currentDesktopAppearance()) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceGroup << colorSchemeKey;
    auto* answer = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QVariant> reply = *call;
        if (!reply.isError()) {
            if (const auto scheme = unwrapScheme(reply.value())) setPortalColorScheme(*scheme);
        }
        call->deleteLater();
    });
}

void PanelToneWatcher::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != appearanceGroup || key != colorSchemeKey) return;
    if (const auto scheme = unwrapScheme(value.variant())) setPortalColorScheme(*scheme);
}

void PanelToneWatcher::setPortalColorScheme(unsigned scheme) {
    const PanelTone before = tone();
    appearance_ = currentDesktopAppearance();
    appearance_.portalColorScheme = scheme;
    if (tone() != before) emit toneChanged(tone());
}

} // namespace windowing
