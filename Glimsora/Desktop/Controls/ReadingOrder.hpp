#pragma once

#include <vector>

class QWidget;

namespace glimsora {

// The widgets under `root` that Tab can reach, in the order a reader meets them: each widget's
// layout items in their order (nested layouts in their place), then its children that no layout
// places, from the top and then from the leading side. Other windows are left out. Layout order
// follows the layout direction, so a right-to-left window reads from the right.
std::vector<QWidget*> readingOrder(QWidget& root);

// Puts the focus chain of `root`'s widgets into reading order: widgets made later (a notice, a
// card, rebuilt segments) would otherwise come last.
void orderFocusChain(QWidget& root);

} // namespace glimsora
