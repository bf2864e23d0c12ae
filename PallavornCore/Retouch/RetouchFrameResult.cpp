#include "PallavornCore/Retouch/RetouchFrameResult.hpp"

#include "Platform/Foundation/StringFormat.hpp"

namespace pallavorn {

std::string RetouchFrameDiagnostics::consoleLine() const {
    return foundation::formatString(
        "[diag] frame=%dx%d lmk=%s roi=(%d,%d %dx%d) cropMin=(%.1f,%.1f) cropMax=(%.1f,%.1f) mouth=%s tris=%d "
        "settings=(c%.2f b%.2f w%.2f g%.2f) skinField(min=%.3f max=%.3f meanAbs=%.3f)",
        frameSize.x, frameSize.y, caseName(landmarkCoordinateSpace), roiOrigin.x, roiOrigin.y, roiSize.x, roiSize.y,
        static_cast<double>(cropPointMin.x), static_cast<double>(cropPointMin.y), static_cast<double>(cropPointMax.x),
        static_cast<double>(cropPointMax.y), mouthOpen ? "open" : "closed", eyeTriangleCount,
        static_cast<double>(clearSkin), static_cast<double>(eyeBags), static_cast<double>(wrinkles),
        static_cast<double>(gain), static_cast<double>(skinField.min), static_cast<double>(skinField.max),
        static_cast<double>(skinField.meanAbs));
}

} // namespace pallavorn
