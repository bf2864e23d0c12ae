#pragma once

#include "GlimsoraCameraExtension/FrameSource/CaptureIssue.hpp"
#include "Platform/Graphics/BitmapContext.hpp"

#include <optional>

namespace pallavorn {

// A status card of `width` x `height` pixels: the title and subtitle centred on a dark ground,
// mirrored left to right (video-call apps show the user's own camera mirrored, so the user reads
// it the right way round). None when a side is not positive or no bitmap can be made.
std::optional<graphics::BitmapImage> makeStatusCardImage(const StatusCardCopy& copy, int width, int height);

} // namespace pallavorn
