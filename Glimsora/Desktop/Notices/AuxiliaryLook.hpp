#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

// The palette, fonts and symbols of the tray window, the Settings window, the account screen,
// the call coach and the inspector's notices, kept in one place.
namespace glimsora::look {

QColor paper();
QColor card();
QColor cardSunken();
QColor ink();
QColor accent();
QColor accentTint();
QColor mute();
QColor faint();
QColor hairline();
QColor live();
QColor orange();
QColor red();

// `color` at `opacity` (0 to 1).
QColor withOpacity(QColor color, double opacity);

// The system font at `size` pixels and `weight`, in the monospaced design when asked.
QFont font(double size, QFont::Weight weight = QFont::Normal, bool monospaced = false);

// The symbol named as the design names it ("checkmark", "video.fill"...), drawn in `color`
// in a square of `size` pixels.
QPixmap symbol(const QString& name, QColor color, int size);

// "#rrggbb" or "rgba(...)" for style sheets.
QString css(QColor color);

} // namespace glimsora::look
