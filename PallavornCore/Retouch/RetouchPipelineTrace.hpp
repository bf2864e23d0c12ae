#pragma once

#include <glm/vec2.hpp>

#include <memory>
#include <vector>

namespace gpu {
class Texture;
}

namespace pallavorn {

// The stage images of one traced frame.
struct RetouchPipelineTrace {
    std::shared_ptr<gpu::Texture> cropInput;
    std::vector<float> ovalMask;
    std::vector<float> skinField;
    std::shared_ptr<gpu::Texture> skinComposite;
    std::shared_ptr<gpu::Texture> teethComposite; // may be null
    std::shared_ptr<gpu::Texture> eyeComposite;   // may be null
    std::shared_ptr<gpu::Texture> pastedFrame;
    std::shared_ptr<gpu::Texture> finalOutput;
    std::vector<glm::vec2> landmarkPointsFrame;
    std::vector<glm::vec2> cropQuadFrame;
    glm::ivec2 roiOrigin;
    glm::ivec2 roiSize;
    bool mouthOpen;
};

} // namespace pallavorn
