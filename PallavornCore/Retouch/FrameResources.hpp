#pragma once

#include <memory>

namespace gpu {
class Buffer;
class Texture;
} // namespace gpu

namespace pallavorn {

// One set of the renderer's per-frame GPU objects. A set of the preferred size belongs to the
// renderer's ring and is handed out again `inflightBufferCount` frames later.
struct FrameResources {
    std::shared_ptr<gpu::Texture> outputTexture;      // frame size, BGRA8Unorm
    std::shared_ptr<gpu::Texture> frameComposite;     // frame size
    std::shared_ptr<gpu::Texture> originalCrop;       // 320 x 512 BGRA8Unorm
    std::shared_ptr<gpu::Texture> skinCrop;           // 320 x 512
    std::shared_ptr<gpu::Texture> finalCrop;          // 320 x 512
    std::shared_ptr<gpu::Texture> skinFieldTexture;   // 40 x 64 RGBA32Float
    std::shared_ptr<gpu::Texture> teethFieldTexture;  // 128 x 128 RGBA32Float
    std::shared_ptr<gpu::Texture> mask0;              // 320 x 512 R32Float: the face mask, drawn per frame
    std::shared_ptr<gpu::Texture> eyeMask;            // 320 x 512
    std::shared_ptr<gpu::Texture> casScratch;         // frame size
    std::shared_ptr<gpu::Texture> gradeScratch;       // frame size
    std::shared_ptr<gpu::Texture> perspectiveScratch; // frame size
    std::shared_ptr<gpu::Buffer> perspectiveFieldBuffer; // 96 x 54 offsets of two floats
    std::shared_ptr<gpu::Buffer> skinUploadBuffer;       // 10240 floats
    std::shared_ptr<gpu::Buffer> teethUploadBuffer;      // 65536 floats
    std::shared_ptr<gpu::Buffer> triangleBuffer;         // 160 face-mask triangle records of 48 bytes
    std::shared_ptr<gpu::Buffer> skinTriangleBuffer;     // 160 eye-triangle records of 48 bytes
};

} // namespace pallavorn
