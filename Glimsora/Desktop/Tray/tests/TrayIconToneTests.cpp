/*
 * Checks that the tray icon's glyph is drawn light for a dark panel and dark for a light one, for
 * three symbols at three sizes each. glyphLightness renders the icon the tray holds at a given
 * size and averages the lightness of its nearly opaque pixels. The test sets a state, then a panel
 * tone, before each reading.
 */
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"
#include "Glimsora/Desktop/Tray/TrayIcon.hpp"

#include <QIcon>
#include <QImage>

using namespace glimsora;
using windowing::PanelTone;

namespace {

// The mean lightness (0 to 255) of the icon's drawn pixels, as the tray shows it at `size`.
double glyphLightness(const TrayIcon& icon, int size) {
    const QImage image = const_cast<TrayIcon&>(icon).systemTrayIcon().icon().pixmap(size, size).toImage();
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 200) continue; // the glyph's heart, not its soft edge
            sum += pixel.lightness();
            ++count;
        }
    }
    return count > 0 ? sum / count : -1;
}

} // namespace

TEST(TrayIconToneTests, TheGlyphStandsOutOnTheTonesOfThePanel) {
    TrayIcon icon;
    for (const char* symbol : {"sparkles", "video.fill", "exclamationmark.triangle"}) {
        TrayState state;
        state.symbol = symbol;
        icon.setState(state);
        for (const int size : {16, 22, 32}) {
            icon.setPanelTone(PanelTone::dark);
            EXPECT_GT(glyphLightness(icon, size), 200) << symbol << " at " << size << " on a dark panel";
            icon.setPanelTone(PanelTone::light);
            const double onLight = glyphLightness(icon, size);
            // An empty drawing reads -1, which would pass the check below 60 as if it were dark,
            // so it is caught here first.
            EXPECT_GE(onLight, 0) << symbol << " draws nothing";
            EXPECT_LT(onLight, 60) << symbol << " at " << size << " on a light panel";
        }
    }
}
