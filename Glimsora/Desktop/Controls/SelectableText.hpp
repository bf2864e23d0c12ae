#pragma once

class QLabel;

namespace glimsora {

// Lets the user select `label`'s text with the mouse and copy it with Ctrl+C, however often: a
// press on text that is selected already starts a new selection, as a press anywhere else on it
// does. Qt would start dragging the selected text instead, which selects nothing (in a popup it
// even loses the selection), so that the next copy would silently keep the old clipboard.
void makeTextSelectable(QLabel& label);

} // namespace glimsora
