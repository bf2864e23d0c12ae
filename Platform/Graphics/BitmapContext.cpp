#include "Platform/Graphics/BitmapContext.hpp"

#include "Platform/Graphics/TextLine.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>

namespace graphics {

namespace {

std::shared_ptr<cairo_surface_t> shareSurface(cairo_surface_t* surface) {
    return std::shared_ptr<cairo_surface_t>(surface, cairo_surface_destroy);
}

bool usable(cairo_surface_t* surface) {
    return surface != nullptr && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
}

} // namespace

int BitmapImage::width() const {
    return cairo_image_surface_get_width(surface_.get());
}

int BitmapImage::height() const {
    return cairo_image_surface_get_height(surface_.get());
}

std::unique_ptr<BitmapContext> BitmapContext::create(int width, int height) {
    if (width <= 0 || height <= 0) {
        return nullptr;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (!usable(surface)) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::unique_ptr<BitmapContext>(new BitmapContext(surface, true, width, height));
}

std::unique_ptr<BitmapContext> BitmapContext::create(void* pixels, int width, int height, std::size_t bytesPerRow) {
    if (pixels == nullptr || width <= 0 || height <= 0 || bytesPerRow < static_cast<std::size_t>(width) * 4 ||
        bytesPerRow % 4 != 0 || bytesPerRow > static_cast<std::size_t>(INT32_MAX)) {
        return nullptr;
    }
    // Cairo's ARGB32 is a native-endian 32-bit word with premultiplied alpha in the high byte:
    // on little-endian machines the bytes in memory are B, G, R, A.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels),
                                                                   CAIRO_FORMAT_ARGB32, width, height,
                                                                   static_cast<int>(bytesPerRow));
    if (!usable(surface)) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return std::unique_ptr<BitmapContext>(new BitmapContext(surface, false, width, height));
}

BitmapContext::BitmapContext(cairo_surface_t* surface, bool ownsPixels, int width, int height)
    : surface_(shareSurface(surface)), cairo_(cairo_create(surface)), ownsPixels_(ownsPixels), width_(width),
      height_(height) {
    // Core Graphics' bottom-left origin with y up.
    cairo_translate(cairo_, 0, height);
    cairo_scale(cairo_, 1, -1);
}

BitmapContext::~BitmapContext() {
    cairo_destroy(cairo_);
}

std::shared_ptr<cairo_surface_t> BitmapContext::copySurface(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface),
                                                       cairo_image_surface_get_height(surface));
    cairo_t* cairo = cairo_create(copy);
    cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cairo, surface, 0, 0);
    cairo_paint(cairo);
    cairo_destroy(cairo);
    cairo_surface_flush(copy);
    return shareSurface(copy);
}

void BitmapContext::drawIntoOwnPixels() {
    if (!pixelsShared_) {
        return;
    }
    // The copy takes over the drawing state: the transform stays as it is.
    cairo_matrix_t transform;
    cairo_get_matrix(cairo_, &transform);
    surface_ = copySurface(surface_.get());
    cairo_destroy(cairo_);
    cairo_ = cairo_create(surface_.get());
    cairo_set_matrix(cairo_, &transform);
    pixelsShared_ = false;
}

void BitmapContext::translate(double x, double y) {
    cairo_translate(cairo_, x, y);
}

void BitmapContext::scale(double x, double y) {
    cairo_scale(cairo_, x, y);
}

void BitmapContext::fill(const Rect& rect, const RGBColor& color) {
    drawIntoOwnPixels();
    cairo_save(cairo_);
    cairo_set_source_rgba(cairo_, color.red, color.green, color.blue, color.alpha);
    cairo_rectangle(cairo_, rect.x, rect.y, rect.width, rect.height);
    cairo_fill(cairo_);
    cairo_restore(cairo_);
}

void BitmapContext::drawImage(const BitmapImage& image, const Rect& rect) {
    if (image.width() <= 0 || image.height() <= 0 || rect.width <= 0 || rect.height <= 0) {
        return;
    }
    drawIntoOwnPixels();
    cairo_save(cairo_);
    // The image's first row is its top, so it is laid from the rectangle's top edge downwards.
    cairo_translate(cairo_, rect.x, rect.y + rect.height);
    cairo_scale(cairo_, rect.width / image.width(), -rect.height / image.height());
    cairo_set_operator(cairo_, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cairo_, image.surface_.get(), 0, 0);
    // Scaled images keep their edges instead of fading into transparency.
    cairo_pattern_set_extend(cairo_get_source(cairo_), CAIRO_EXTEND_PAD);
    cairo_rectangle(cairo_, 0, 0, image.width(), image.height());
    cairo_fill(cairo_);
    cairo_restore(cairo_);
    cairo_surface_flush(surface_.get());
}

void BitmapContext::drawTextLine(const TextLine& line, double x, double baselineY) {
    PangoLayoutLine* layoutLine = pango_layout_get_line_readonly(line.layout_, 0);
    if (layoutLine == nullptr) {
        return;
    }
    drawIntoOwnPixels();
    cairo_save(cairo_);
    cairo_translate(cairo_, x, baselineY);
    cairo_scale(cairo_, 1, -1); // glyphs are drawn y-down
    const RGBColor& color = line.color();
    cairo_set_source_rgba(cairo_, color.red, color.green, color.blue, color.alpha);
    cairo_move_to(cairo_, 0, 0);
    pango_cairo_show_layout_line(cairo_, layoutLine);
    cairo_restore(cairo_);
    cairo_surface_flush(surface_.get());
}

BitmapImage BitmapContext::makeImage() {
    if (!ownsPixels_) {
        return BitmapImage(copySurface(surface_.get()));
    }
    cairo_surface_flush(surface_.get());
    pixelsShared_ = true;
    return BitmapImage(surface_);
}

} // namespace graphics
