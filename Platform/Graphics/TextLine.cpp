#include "Platform/Graphics/TextLine.hpp"

#include "Platform/Foundation/Bundle.hpp"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace graphics {

namespace {

struct FontStandIn {
    std::string_view postScriptName;
    const char* family;
    int weight;
};

// The design's fonts and the installed families that stand in for them.
constexpr std::array<FontStandIn, 2> standIns{{
    {"HelveticaNeue", "Inter", 400},
    {"HelveticaNeue-Medium", "Inter", 500},
}};

// Inter as an installation of Glimsora carries it, for machines without the font: added once,
// before any thread's font map is made.
void addBundledFonts() {
    static std::once_flag added;
    std::call_once(added, [] {
        if (const auto bundle = foundation::Bundle::named(bundledFontsName)) {
            FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(bundle->root().c_str()));
        }
    });
}

// A layout context of the calling thread's font map (pango's default map is per thread), with
// unhinted metrics so that a line measures the same at every size and position.
PangoContext* makeLayoutContext() {
    addBundledFonts();
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    return context;
}

} // namespace

Font Font::named(std::string_view postScriptName, double size) {
    for (const auto& standIn : standIns) {
        if (standIn.postScriptName == postScriptName) {
            return Font{standIn.family, standIn.weight, size};
        }
    }
    return Font{std::string(postScriptName), 400, size};
}

TextLine::TextLine(std::string_view text, const Font& font, const RGBColor& color) : color_(color) {
    PangoContext* context = makeLayoutContext();
    layout_ = pango_layout_new(context);
    g_object_unref(context);

    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, font.family.c_str());
    pango_font_description_set_weight(description, static_cast<PangoWeight>(font.weight));
    pango_font_description_set_absolute_size(description, std::max(font.size, 0.0) * PANGO_SCALE);
    pango_layout_set_font_description(layout_, description);
    pango_font_description_free(description);

    pango_layout_set_single_paragraph_mode(layout_, TRUE);
    pango_layout_set_width(layout_, -1); // no wrapping
    pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
}

TextLine::~TextLine() {
    g_object_unref(layout_);
}

Rect TextLine::bounds() const {
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout_, 0);
    if (line == nullptr) {
        return {};
    }
    PangoRectangle logical;
    pango_layout_line_get_extents(line, nullptr, &logical);
    // Pango measures y down from the baseline; the bounds are y up.
    return Rect{static_cast<double>(logical.x) / PANGO_SCALE,
                -static_cast<double>(logical.y + logical.height) / PANGO_SCALE,
                static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
}

} // namespace graphics
