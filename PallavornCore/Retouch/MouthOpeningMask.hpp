#pragma once

#include "PallavornCore/Retouch/FrameGeometry.hpp"

#include <vector>

namespace pallavorn {

// Keeps the teeth field inside the mouth's opening: the teeth amount (channel 0) of each cell is
// scaled by how far inside the inner lip contour (a smooth curve through landmarks 60 to 67) its
// mouth-crop pixel lies,
// rising from 0 on the contour to 1 one crop pixel in, so that the lips and the skin around the
// mouth are never whitened whatever their colour. A field of another size is left as it is.
void keepTeethInsideMouthOpening(std::vector<float>& teethField, const FrameGeometry& geometry);

} // namespace pallavorn
