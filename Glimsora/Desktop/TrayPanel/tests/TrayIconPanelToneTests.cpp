// The tray icon in an X11 tray whose colours no desktop tells (run by with-x-display, without a
// desktop name or a portal): the test starts a tray of its own, painted dark or light.
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"
#include "Glimsora/Desktop/Tray/TrayIcon.hpp"
#include "Platform/WindowSystem/TrayPanel.hpp"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <map>

namespace glimsora {
namespace {

using windowing::PanelTone;

struct Panel {
    const char* name;
    const char* colour; // trayer's tint, painted opaque
    PanelTone tone;
};

// Where the tray stands: the top right 120x24 pixels of the screen, as with-x-desktop has it too.
QRect trayArea() {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return {screen.right() - 119, 0, 120, 24};
}

QImage screenShot(const QRect& area) {
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// The panel and the icon's colour as the screen shows them around the icon.
struct Measured {
    QColor panel;
    QColor icon;

    double contrast() const { return windowing::contrastRatio(icon, panel); }
};

// The panel is the colour most of the shot shows; the icon, of the other colours that at least
// ten pixels share (the glyph's heart rather than its soft edge), the one that stands out most
// on the panel. Qt paints an icon's transparent pixels black in a tray without translucency, so
// the glyph and that black both count.
Measured measure(const QImage& shot) {
    const QColor panel = windowing::dominantColour(shot);
    std::map<QRgb, int> counts;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) ++counts[shot.pixel(x, y) | 0xFF000000];
    }
    Measured measured{panel, panel};
    for (const auto& [colour, count] : counts) {
        const QColor candidate = QColor::fromRgb(colour);
        if (count >= 10 && windowing::contrastRatio(candidate, panel) > measured.contrast()) measured.icon = candidate;
    }
    return measured;
}

// A tray of the test's own (trayer) in the tray's place, painted in `colour`, from construction
// until destruction.
class PaintedTray {
public:
    explicit PaintedTray(const char* colour) {
        process_.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                                  "--height", "24", "--transparent", "true", "--alpha", "0", "--tint", colour});
    }
    ~PaintedTray() {
        process_.kill();
        process_.waitForFinished(10000);
    }
    // It stands in its place, painted, and holds the tray selection.
    bool ready(const char* colour) {
        const QColor painted(QString(colour).replace("0x", "#"));
        return process_.waitForStarted(10000) && QTest::qWaitFor([&] {
            return QSystemTrayIcon::isSystemTrayAvailable() &&
                   windowing::contrastRatio(windowing::dominantColour(screenShot(trayArea())), painted) < 1.1;
        }, 10000);
    }

private:
    QProcess process_;
};

// One icon, as the application has it, in a dark tray and then in a light one that replaces it.
TEST(TrayIconOnItsPanel, TakesEachPanelsToneAndStandsOutOnItByAtLeastThreeToOne) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    TrayIcon icon;
    TrayState state;
    state.symbol = "sparkles";
    icon.setState(state);
    for (const Panel& panel : {Panel{"dark", "0x202124", PanelTone::dark}, Panel{"light", "0xEEEEEE", PanelTone::light}}) {
        SCOPED_TRACE(panel.name);
        PaintedTray tray(panel.colour);
        ASSERT_TRUE(tray.ready(panel.colour)) << "trayer is missing (scripts/setup installs it)";
        icon.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return trayArea().contains(icon.iconGeometry().center()); }, 10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return icon.panelTone() == panel.tone; }, 10000))
            << "the icon is drawn for a " << (icon.panelTone() == PanelTone::dark ? "dark" : "light") << " panel";

        // The icon with a little of the panel around it, within a wider view of the tray.
        const QRect area = icon.iconGeometry().adjusted(-6, -2, 6, 2) & trayArea();
        const QRect view = area.adjusted(-60, -2, 20, 12);
        // The icon is drawn again for the panel's tone on a later turn of the event loop.
        QImage shot;
        Measured measured;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            shot = screenShot(view);
            measured = measure(shot.copy(area.translated(-view.topLeft())));
            return measured.contrast() >= 3.0;
        }, 10000)) << measured.icon.name().toStdString() << " on " << measured.panel.name().toStdString();
        std::cout << "[ MEASURED ] " << panel.name << " panel " << measured.panel.name().toStdString() << ", icon "
                  << measured.icon.name().toStdString() << ", contrast " << measured.contrast() << ":1\n";

        // GLIMSORA_TRAY_SHOTS=folder keeps the view measured, four times enlarged.
        if (const QString folder = qEnvironmentVariable("GLIMSORA_TRAY_SHOTS"); !folder.isEmpty()) {
            shot.scaled(shot.size() * 4).save(QDir(folder).filePath(QStringLiteral("tray-%1.png").arg(panel.name)));
        }
    }
}

} // namespace
} // namespace glimsora
