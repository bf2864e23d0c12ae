#pragma once

namespace glimsora {

// Why the app model keeps the live preview paused. The preview control tests the reasons in its
// own order of precedence: notReady, vcamActive, userOff, windowHidden, noCamera.
enum class PreviewPauseReason { userOff, windowHidden, vcamActive, noCamera, notReady };

} // namespace glimsora
