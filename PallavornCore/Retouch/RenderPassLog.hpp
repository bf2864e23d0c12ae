#pragma once

#include "PallavornCore/Retouch/FrameGeometry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pallavorn {

// One pass as the renderer encoded it: a compute pass by its kernel's name, a blit by "copy".
// The eye mask pass also keeps the triangle records it uploaded and the count it passed.
struct EncodedPass {
    std::string name;
    std::vector<TriangleUniform> triangleRecords;
    std::optional<std::uint32_t> triangleCount;

    friend bool operator==(const EncodedPass&, const EncodedPass&) = default;
};

// The passes of the frames rendered while a log is attached, in encoding order (which is the
// order they run in).
using RenderPassLog = std::vector<EncodedPass>;

} // namespace pallavorn
