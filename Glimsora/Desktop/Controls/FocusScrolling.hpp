#pragma once

class QScrollArea;

namespace glimsora {

// Makes `area` a plain view onto its controls for the keyboard: the area itself is no stop of
// the Tab key (it has no mark to show), and a control inside it that takes the focus, by Tab or
// otherwise, is scrolled into view with a little room around it, also again when the view
// shrinks.
void scrollFocusIntoView(QScrollArea& area);

} // namespace glimsora
