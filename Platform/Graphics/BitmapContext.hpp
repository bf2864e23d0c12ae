#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace graphics {

class TextLine;

// A colour with components from 0 to 1, not premultiplied.
struct RGBColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// An immutable picture of premultiplied BGRA pixels, as a bitmap context made it. Cheap to copy:
// copies share the pixels.
class BitmapImage {
public:
    int width() const;
    int height() const;

private:
    friend class BitmapContext;
    explicit BitmapImage(std::shared_ptr<cairo_surface_t> surface) : surface_(std::move(surface)) {}
    std::shared_ptr<cairo_surface_t> surface_;
};

// Drawing into 32-bit premultiplied BGRA pixels (little-endian "alpha first" words, as a bitmap
// context of 8 bits per component over device RGB), over cairo. Coordinates are those of Core
// Graphics: the origin is the bottom-left corner and y grows upwards, one unit per pixel.
class BitmapContext {
public:
    // A context with pixels of its own, cleared to transparent black; null when a side is not
    // positive or the pixels cannot be had.
    static std::unique_ptr<BitmapContext> create(int width, int height);
    // A context over the caller's pixels (a locked pixel buffer, say), which must outlive it;
    // null when a side is not positive or `bytesPerRow` is too small or not a multiple of 4.
    static std::unique_ptr<BitmapContext> create(void* pixels, int width, int height, std::size_t bytesPerRow);

    ~BitmapContext();
    BitmapContext(const BitmapContext&) = delete;
    BitmapContext& operator=(const BitmapContext&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    // Changes the current transform, as the Core Graphics calls of the same names do.
    void translate(double x, double y);
    void scale(double x, double y);

    void fill(const Rect& rect, const RGBColor& color);
    // Draws `image` upright into `rect`, scaled to fill it, replacing what is there.
    void drawImage(const BitmapImage& image, const Rect& rect);
    // Draws the line with its baseline's origin at (x, baselineY).
    void drawTextLine(const TextLine& line, double x, double baselineY);

    // The pixels as they are now. The image shares the context's pixels until the context draws
    // again, which then first moves to a copy of its own (over the caller's pixels, the image is
    // a copy at once).
    BitmapImage makeImage();

private:
    BitmapContext(cairo_surface_t* surface, bool ownsPixels, int width, int height);
    // Before drawing: a context whose pixels an image shares draws into a copy from now on.
    void drawIntoOwnPixels();
    static std::shared_ptr<cairo_surface_t> copySurface(cairo_surface_t* surface);

    std::shared_ptr<cairo_surface_t> surface_;
    cairo_t* cairo_;
    bool ownsPixels_;
    bool pixelsShared_ = false;
    int width_;
    int height_;
};

} // namespace graphics
