#include "GlimsoraCameraExtension/FrameSource/StatusCardImage.hpp"

#include "Platform/Graphics/TextLine.hpp"

namespace pallavorn {

namespace {

constexpr graphics::RGBColor backgroundColor{0.07, 0.06, 0.08, 1};
constexpr graphics::RGBColor titleColor{1, 1, 1, 1};
constexpr graphics::RGBColor subtitleColor{0.78, 0.78, 0.80, 1};

// Sizes at 1080 rows; cards scale with the frame's height.
constexpr double titleSize = 66;
constexpr double subtitleSize = 30;
// Baselines as fractions of the height, from the bottom edge.
constexpr double titleBaseline = 0.52;
constexpr double subtitleBaseline = 0.44;

// Centres the line on the width; a line wider than the card is cut at both edges.
void drawCentred(graphics::BitmapContext& context, const graphics::TextLine& line, double baselineY) {
    const graphics::Rect bounds = line.bounds();
    context.drawTextLine(line, (context.width() - bounds.width) * 0.5 - bounds.x, baselineY);
}

} // namespace

std::optional<graphics::BitmapImage> makeStatusCardImage(const StatusCardCopy& copy, int width, int height) {
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    auto context = graphics::BitmapContext::create(width, height);
    if (!context) {
        return std::nullopt;
    }
    const double scale = height / 1080.0;
    context->fill({0, 0, static_cast<double>(width), static_cast<double>(height)}, backgroundColor);
    context->translate(width, 0);
    context->scale(-1, 1);
    const graphics::TextLine title(copy.title, graphics::Font::named("HelveticaNeue-Medium", titleSize * scale),
                                   titleColor);
    const graphics::TextLine subtitle(copy.subtitle, graphics::Font::named("HelveticaNeue", subtitleSize * scale),
                                      subtitleColor);
    drawCentred(*context, title, titleBaseline * height);
    drawCentred(*context, subtitle, subtitleBaseline * height);
    return context->makeImage();
}

} // namespace pallavorn
