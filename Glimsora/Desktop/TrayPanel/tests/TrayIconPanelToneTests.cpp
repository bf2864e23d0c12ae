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

void PrintTo(const Panel& panel, std::ostream* out) {
    *out << panel.name;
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

class TrayIconOnItsPanel : public ::testing::TestWithParam<Panel> {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        // The same place and size as the tray of with-x-desktop.
        tray_.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                               "--height", "24", "--transparent", "true", "--alpha", "0", "--tint", GetParam().colour});
        ASSERT_TRUE(tray_.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
    }
    void TearDown() override {
        tray_.kill();
        tray_.waitForFinished(10000);
    }

    QProcess tray_;
};

TEST_P(TrayIconOnItsPanel, TakesThePanelsToneAndStandsOutByAtLeastThreeToOne) {
    TrayIcon icon;
    TrayState state;
    state.symbol = "sparkles";
    icon.setState(state);
    ASSERT_TRUE(icon.show());
    // In the tray: its top right 120x24 pixels.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect tray(screen.right() - 119, 0, 120, 24);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray.contains(icon.iconGeometry().center()); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return icon.panelTone() == GetParam().tone; }, 10000))
        << "the icon is drawn for a " << (icon.panelTone() == PanelTone::dark ? "dark" : "light") << " panel";

    const QRect area = icon.iconGeometry().adjusted(-6, -2, 6, 2);
    // The icon is drawn again for the panel's tone on a later turn of the event loop.
    Measured measured;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        measured = measure(shot);
        return measured.contrast() >= 3.0;
    }, 10000)) << measured.icon.name().toStdString() << " on " << measured.panel.name().toStdString();
    std::cout << "[ MEASURED ] " << GetParam().name << " panel " << measured.panel.name().toStdString() << ", icon "
              << measured.icon.name().toStdString() << ", contrast " << measured.contrast() << ":1\n";

    // GLIMSORA_TRAY_SHOTS=folder keeps the tray as the screen shows it, four times enlarged.
    if (const QString folder = qEnvironmentVariable("GLIMSORA_TRAY_SHOTS"); !folder.isEmpty()) {
        const QRect shown = area.adjusted(-60, -2, 20, 12);
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height()).toImage();
        shot.scaled(shot.size() * 4).save(QDir(folder).filePath(QStringLiteral("tray-%1.png").arg(GetParam().name)));
    }
}

INSTANTIATE_TEST_SUITE_P(TrayPanels, TrayIconOnItsPanel,
                         ::testing::Values(Panel{"dark", "0x202124", PanelTone::dark},
                                           Panel{"light", "0xEEEEEE", PanelTone::light}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace glimsora
