#pragma once

#include <algorithm>

namespace pallavorn {

// Whether the renderer may fuse the final paste, mirror and output copy into one pass.
enum class RetouchCompositePath { legacy, fused };

// The pipeline's set-up record; the pipeline keeps its own copy.
struct RetouchPipelineConfiguration {
    RetouchPipelineConfiguration(int preferredWidth, int preferredHeight, int inflightBufferCount,
                                 RetouchCompositePath compositePath, bool mirrorOutputX, bool perspectiveEnabled)
        : preferredWidth(preferredWidth),
          preferredHeight(preferredHeight),
          inflightBufferCount(std::max(inflightBufferCount, 2)),
          compositePath(compositePath),
          mirrorOutputX(mirrorOutputX),
          perspectiveEnabled(perspectiveEnabled) {}

    int preferredWidth;
    int preferredHeight;
    int inflightBufferCount; // at least 2
    RetouchCompositePath compositePath;
    bool mirrorOutputX;
    bool perspectiveEnabled;

    friend bool operator==(const RetouchPipelineConfiguration&, const RetouchPipelineConfiguration&) = default;
};

} // namespace pallavorn
