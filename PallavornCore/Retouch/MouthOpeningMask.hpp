#pragma once

#include "PallavornCore/Retouch/FrameGeometry.hpp"

#include <vector>

namespace pallavorn {

// Keeps the teeth field inside the mouth's opening: the teeth amount (channel 0) of each cell is
// scaled by where its mouth-crop pixel lies: whole inside the inner lip contour, fading to 0 two
// crop pixels beyond it, so that the lips and the skin around the mouth are never whitened
// whatever their colour. The contour is a smooth curve through the landmarks' finer inner
// lip contour, or through landmarks 60 to 67 where they have none. A field of another size is
// left as it is.
void keepTeethInsideMouthOpening(std::vector<float>& teethField, const FrameGeometry& geometry);

} // namespace pallavorn
