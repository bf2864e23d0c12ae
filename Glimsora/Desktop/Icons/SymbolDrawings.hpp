#pragma once

#include <QHash>
#include <QString>

namespace glimsora {

// The SVG bodies of the icon set on a 24 x 24 grid, keyed by symbol name. "INK" stands for the
// colour and "STROKE" for the stroke width, both filled in when a symbol is drawn.
const QHash<QString, QString>& symbolDrawings();

} // namespace glimsora
