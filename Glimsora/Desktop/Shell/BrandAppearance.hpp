#pragma once

class QApplication;

namespace glimsora {

// Forces the application to the brand's light look whatever the desktop's theme: the Fusion
// style with the brand's focus ring and a palette of the brand colours, so every window, menu
// and dialog draws light.
void applyBrandAppearance(QApplication& application);

} // namespace glimsora
