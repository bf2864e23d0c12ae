#pragma once

#include <glm/vec2.hpp>

#include <memory>
#include <vector>

namespace gpu {
class Texture;
}

namespace pallavorn {

// The stage images of one rendered frame, filled by the renderer after the frame's GPU work
// has completed; a failed render leaves it as it was made.
struct RenderTraceCollector {
    std::shared_ptr<gpu::Texture> cropInput;
    std::shared_ptr<gpu::Texture> skinComposite;
    std::shared_ptr<gpu::Texture> teethComposite; // null when the teeth stage did not run
    std::shared_ptr<gpu::Texture> eyeComposite;   // null when the eye stage did not run
    std::vector<float> ovalMask;                  // the 320 x 512 face mask
    std::shared_ptr<gpu::Texture> pastedFrame;
    std::shared_ptr<gpu::Texture> finalOutput;
    std::vector<glm::vec2> cropQuadFrame; // the crop's corners in frame pixels
    glm::ivec2 roiOrigin{0, 0};
    glm::ivec2 roiSize{0, 0};
    bool mouthOpen = false;
};

} // namespace pallavorn
