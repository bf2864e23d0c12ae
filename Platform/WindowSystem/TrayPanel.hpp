#pragma once

#include "Platform/WindowSystem/PanelAppearance.hpp"

#include <QColor>
#include <QImage>

#include <optional>

class QWindow;

// The tone of the tray the icons sit in, read from the tray itself rather than guessed from the
// desktop's name.
namespace windowing {

// WCAG's contrast ratio of two colours, 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// The tone of a panel drawn in `background`: dark where light ink stands out more on it than
// dark ink (by the WCAG contrast ratio), that is below a relative luminance of about 0.18.
PanelTone toneOfBackground(const QColor& background);

// The colour most of `image` shows: a tray's background, around the icons it holds. Invalid
// for an empty image.
QColor dominantColour(const QImage& image);

// The tone of the X11 tray (the XEmbed protocol's tray manager) that holds `icon`, the window of
// an icon it embedded: from the icon colour the tray offers (_NET_SYSTEM_TRAY_COLORS) where it
// offers one, else from the colour most of the tray's window shows. None without such a tray,
// before it embedded the icon, and for a translucent tray, whose pixels only a compositor knows.
std::optional<PanelTone> x11TrayTone(const QWindow& icon);

} // namespace windowing
