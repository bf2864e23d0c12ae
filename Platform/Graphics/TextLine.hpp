#pragma once

#include "Platform/Graphics/BitmapContext.hpp"
#include "Platform/Graphics/BundledFonts.hpp"

#include <memory>
#include <string>
#include <string_view>

typedef struct _PangoLayout PangoLayout;

namespace graphics {

// A font by the PostScript name a design gives it, at a size in pixels (the em height). Names of
// fonts that Linux does not ship are served by an installed look-alike: Helvetica Neue by Inter
// (Debian package fonts-inter, or the bundle above). Other names are taken as family names;
// fontconfig picks a fallback for those it does not know.
struct Font {
    std::string family;
    int weight = 400; // CSS weights: 400 regular, 500 medium, 700 bold
    double size = 12;

    static Font named(std::string_view postScriptName, double size);
};

// One line of text, typeset once and drawn without wrapping, like a Core Text line.
class TextLine {
public:
    TextLine(std::string_view text, const Font& font, const RGBColor& color);
    ~TextLine();
    TextLine(const TextLine&) = delete;
    TextLine& operator=(const TextLine&) = delete;

    // The typographic bounds around the baseline's origin, y up: x is where the line starts, y the
    // descent below the baseline (negative), width the advance of the whole line.
    Rect bounds() const;
    const RGBColor& color() const { return color_; }

private:
    friend class BitmapContext;
    PangoLayout* layout_;
    RGBColor color_;
};

} // namespace graphics
