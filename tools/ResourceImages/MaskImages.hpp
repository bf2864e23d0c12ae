#pragma once

#include "Platform/Graphics/Image.hpp"

// The mask images of the retouch renderer, drawn from the face template (the crop's landmark
// positions) with the formulas in MaskImages.cpp.
namespace resource_images {

// "skin_mask", 264 x 400 over the template square (0..1 by 0..1): the face mask (where skin
// smoothing may act) in red, the eye opacity (the open eye, sparing its corners) in blue.
graphics::Image makeSkinMask();

// "teeth_whitening_mask", 128 x 128 over the mouth crop, grey: where teeth may be whitened.
graphics::Image makeTeethWhiteningMask();

} // namespace resource_images
