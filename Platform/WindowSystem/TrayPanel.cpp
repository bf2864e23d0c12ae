/*
 * Works out whether the X11 tray holding an icon is light or dark. x11TrayTone first finds the
 * tray manager as the owner of the _NET_SYSTEM_TRAY_S selection and asks it for the icon colour it
 * offers, then takes the opposite tone. Failing that, it climbs from the icon's window to the
 * top-level window below the root, copies that window's pixels and judges the colour most of them
 * show. Both paths end in toneOfBackground, which compares WCAG contrast ratios against white and
 * against black.
 */
#include "Platform/WindowSystem/TrayPanel.hpp"

#include "Platform/WindowSystem/X11Connection.hpp"

#include <QWindow>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>

namespace windowing {
namespace {

// WCAG's relative luminance of an sRGB colour.
double relativeLuminance(const QColor& colour) {
    const auto linear = [](double channel) {
        // Undoes the sRGB transfer curve: a channel of 0.5 becomes (0.555 / 1.055)^2.4, about
        // 0.214, while small values are scaled linearly.
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    // The weights sum to 1, so white gives 1 and black 0; Breeze's dark window colour (32,35,38)
    // comes to about 0.016.
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// The foreground the tray asks its icons to use: the first three of the twelve 16-bit values
// of _NET_SYSTEM_TRAY_COLORS.
std::optional<QColor> offeredIconColour(xcb_connection_t* connection, xcb_window_t tray) {
    const xcb_atom_t colours = x11::atom(connection, "_NET_SYSTEM_TRAY_COLORS");
    if (colours == XCB_ATOM_NONE) return std::nullopt;
    x11::ReplyPointer<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, tray, colours, XCB_ATOM_CARDINAL, 0, 12), nullptr),
        &std::free);
    // Format 32 means each value arrives as a 32-bit item, so three values need at least 12 bytes;
    // fewer values or another format leave no colour.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 3 * 4) return std::nullopt;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    QColor colour;
    // Each 16-bit value sits in the low half of its 32-bit item; the colour is taken as opaque.
    colour.setRgba64(QRgba64::fromRgba64(quint16(values[0]), quint16(values[1]), quint16(values[2]), 0xFFFF));
    return colour;
}

// Searches every depth the screen allows for the visual type with `id`; null when the screen lists
// no visual of that id.
const xcb_visualtype_t* visualOf(const xcb_screen_t& screen, xcb_visualid_t id) {
    for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == id) return visuals.data;
        }
    }
    return nullptr;
}

// One channel of a pixel by its visual's mask, scaled to 0...255.
int channel(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) return 0;
    // Example: mask 0x00FF0000 shifts by 16 bits, so pixel 0x00204060 gives 0x20.
    const std::uint32_t value = (pixel & mask) >> std::countr_zero(mask);
    // Scales by the mask's full value: an 8-bit mask keeps 32 as 32 * 255 / 255, and a 5-bit mask
    // maps 31 to 255.
    return int(value * 255 / (mask >> std::countr_zero(mask)));
}

// The window just below the root that holds `window`: the tray's own, or its window manager's
// frame around it; none while `window` is a top-level window itself (not embedded).
xcb_window_t topLevelAbove(xcb_connection_t* connection, xcb_window_t window) {
    xcb_window_t child = XCB_WINDOW_NONE;
    // Walks up the parents: icon → tray → frame → root returns the frame, and icon → tray → root
    // returns the tray.
    for (xcb_window_t current = window;;) {
        x11::ReplyPointer<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr), &std::free);
        // A failed query, or a window with no parent (the root itself), yields none.
        if (!tree || tree->parent == XCB_WINDOW_NONE) return XCB_WINDOW_NONE;
        // `child` is still none when `window`'s own parent is the root, so a window that was never
        // embedded gives no panel.
        if (tree->parent == tree->root) return child;
        child = current = tree->parent;
    }
}

// What a window shows, for the 24-bit true-colour visuals of today's servers (32 bits a pixel);
// none for anything else, or a translucent (32-bit deep) window.
std::optional<QImage> windowImage(xcb_connection_t* connection, const xcb_screen_t& screen, xcb_window_t window) {
    x11::ReplyPointer<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    // Reads only 24-bit deep windows, since a 32-bit deep one carries alpha that only a compositor
    // resolves; an empty window would leave nothing to count.
    if (!geometry || geometry->depth != 24 || geometry->width == 0 || geometry->height == 0) return std::nullopt;
    x11::ReplyPointer<xcb_get_image_reply_t> image(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width,
                                          geometry->height, ~0u),
                            nullptr),
        &std::free);
    const xcb_visualtype_t* visual = image ? visualOf(screen, image->visual) : nullptr;
    const int width = geometry->width;
    const int height = geometry->height;
    if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR ||
        xcb_get_image_data_length(image.get()) != width * height * 4) {
        return std::nullopt;
    }
    // The server's byte order, not this process's, decides how the four bytes of a pixel form its
    // value.
    const bool mostSignificantFirst = xcb_get_setup(connection)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    const std::uint8_t* bytes = xcb_get_image_data(image.get());
    QImage result(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = bytes + (std::size_t(y) * width + x) * 4;
            const std::uint32_t pixel = mostSignificantFirst ? (p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3])
                                                             : (p[3] << 24 | p[2] << 16 | p[1] << 8 | p[0]);
            // Each channel is placed by the visual's own masks, so servers that put red high and
            // servers that put blue high both come out right.
            result.setPixel(x, y, qRgb(channel(pixel, visual->red_mask), channel(pixel, visual->green_mask),
                                       channel(pixel, visual->blue_mask)));
        }
    }
    return result;
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double first = relativeLuminance(a);
    const double second = relativeLuminance(b);
    // Divides the lighter luminance by the darker, each offset by 0.05: white against black gives
    // 1.05 / 0.05 = 21, and any colour against itself gives 1.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

PanelTone toneOfBackground(const QColor& background) {
    // Example: Breeze dark's luminance of about 0.016 gives 1.05 / 0.066 ≈ 15.9 against white and
    // 0.066 / 0.05 ≈ 1.3 against black, so dark. Equal ratios count as light.
    return contrastRatio(background, Qt::white) > contrastRatio(background, Qt::black) ? PanelTone::dark
                                                                                        : PanelTone::light;
}

QColor dominantColour(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        // Alpha is forced to opaque so that pixels differing only in alpha are counted together.
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xFF000000];
    }
    // max_element keeps the first of equal counts, and the map is ordered by QRgb value, so a tie
    // goes to the smallest value.
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? QColor() : QColor::fromRgb(most->first);
}

std::optional<PanelTone> x11TrayTone(const QWindow& icon) {
    xcb_connection_t* connection = x11::connection();
    // Stops at the first missing piece: no X11 connection, no screen, or no owner of the tray
    // selection.
    const xcb_screen_t* screen = connection ? x11::screen(connection) : nullptr;
    const xcb_window_t tray =
        screen ? x11::selectionOwner(connection, "_NET_SYSTEM_TRAY_S") : xcb_window_t{XCB_WINDOW_NONE};
    // Testing handle() first means winId() below is only read from an icon that already has a
    // native window, instead of making Qt create one.
    if (tray == XCB_WINDOW_NONE || !icon.handle()) return std::nullopt;
    if (const auto iconColour = offeredIconColour(connection, tray)) {
        // Icons drawn light belong on a dark panel.
        return toneOfBackground(*iconColour) == PanelTone::dark ? PanelTone::light : PanelTone::dark;
    }
    // The icon's window is the embedded client, so its top-level ancestor is the tray's window or
    // the frame around it.
    const xcb_window_t panel = topLevelAbove(connection, static_cast<xcb_window_t>(icon.winId()));
    if (panel == XCB_WINDOW_NONE) return std::nullopt;
    // windowImage never returns an empty image, so dominantColour always gives a valid colour
    // here.
    if (const auto image = windowImage(connection, *screen, panel)) return toneOfBackground(dominantColour(*image));
    return std::nullopt;
}

} // namespace windowing
