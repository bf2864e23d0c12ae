/*
 * Checks panelTone against a table of desktops, portal schemes, Plasma styles and KDE window
 * colours. Also checks readDesktopAppearance on KDE settings files written into a temporary
 * folder, both well-formed files and damaged colour entries, which must read as no colour.
 */
#include "Platform/WindowSystem/PanelAppearance.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using windowing::DesktopAppearance;
using windowing::PanelTone;

TEST(PanelTone, DarkOnTheDesktopsWhosePanelsAreDarkElseAsTheirColourSchemes) {
    const QColor breezeLight(239, 240, 241);
    const QColor breezeDark(32, 35, 38);
    struct Case {
        const char* desktops;
        std::optional<unsigned> portal;
        const char* plasmaStyle;
        QColor kdeWindow;
        PanelTone expected;
    };
    // Fields in order: desktops, portal scheme, Plasma style, KDE window background and expected
    // tone; {} is an invalid colour, as when none is saved.
    const Case cases[] = {
        // GNOME's top bar is dark whatever the colour scheme.
        {"GNOME", 2u, "", {}, PanelTone::dark},
        {"ubuntu:GNOME", std::nullopt, "", {}, PanelTone::dark},
        {"X-Cinnamon", 0u, "", {}, PanelTone::dark},
        // Plasma's default style takes the colour scheme's colours, Breeze Light when none is saved.
        {"KDE", std::nullopt, "", {}, PanelTone::light},
        {"KDE", 2u, "default", breezeLight, PanelTone::light},
        {"KDE", 1u, "default", breezeDark, PanelTone::dark},
        {"KDE", 1u, "", {}, PanelTone::dark},
        // A style named dark or light has colours of its own, whatever the scheme.
        {"KDE", 2u, "breeze-dark", breezeLight, PanelTone::dark},
        {"KDE", 1u, "breeze-light", breezeDark, PanelTone::light},
        // Elsewhere KDE's files say nothing; the portal's scheme does.
        {"XFCE", 1u, "", {}, PanelTone::dark},
        {"XFCE", 2u, "breeze-dark", breezeDark, PanelTone::light},
        {"XFCE", 0u, "", {}, PanelTone::light},
        {"", std::nullopt, "", {}, PanelTone::light},
    };
    for (const Case& test : cases) {
        // value_or(9) prints 9 for a missing portal scheme, outside the 0 to 2 the portal reports,
        // so a failure message shows which case failed.
        EXPECT_EQ(windowing::panelTone({test.desktops, test.portal, test.plasmaStyle, test.kdeWindow}), test.expected)
            << test.desktops << " " << test.portal.value_or(9) << " " << test.plasmaStyle << " "
            << test.kdeWindow.name().toStdString();
    }
}

// KDE's settings files as Plasma writes them.
class PanelToneFiles : public ::testing::Test {
protected:
    void write(const QString& name, const QByteArray& text) {
        QFile file(config_.filePath(name));
        // An ASSERT inside a void helper only ends the helper; the test goes on and reads whatever
        // the folder holds.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Reads as on KDE, so the Plasma rules of panelTone apply to what the files say.
    DesktopAppearance read() const { return windowing::readDesktopAppearance("KDE", QDir(config_.path())); }

    QTemporaryDir config_;
};

TEST_F(PanelToneFiles, ThePlasmaStyleAndTheColourSchemeAreReadFromKdesFiles) {
    write("plasmarc", "[Theme]\nname=default\n");
    // Only BackgroundNormal of [Colors:Window] may count; the Color of another group and
    // BackgroundAlternate must not.
    write("kdeglobals", "[ColorEffects:Disabled]\nColor=56,56,56\n\n[Colors:Window]\nBackgroundAlternate=49,54,59\n"
                        "BackgroundNormal=32,35,38\nForegroundNormal=252,252,252\n\n[General]\nColorScheme=BreezeDark\n");
    const DesktopAppearance appearance = read();
    EXPECT_EQ(appearance.plasmaStyle, "default");
    EXPECT_EQ(appearance.kdeWindowBackground, QColor(32, 35, 38));
    EXPECT_EQ(windowing::panelTone(appearance), PanelTone::dark);
}

TEST_F(PanelToneFiles, NoFilesAndDamagedEntriesReadAsPlasmasDefaults) {
    // With no files the folder is empty, and the result must be Plasma's default, light.
    EXPECT_EQ(windowing::panelTone(read()), PanelTone::light);
    // Two components, four, a word, a non-numeric component and one out of range (380); each must
    // leave the colour invalid.
    for (const char* entry : {"32,35", "32,35,38,40", "dark", "32,x,38", "32,35,380"}) {
        // WriteOnly truncates, so each case replaces the previous file's content.
        write("kdeglobals", QByteArray("[Colors:Window]\nBackgroundNormal=") + entry + "\n");
        const DesktopAppearance appearance = read();
        EXPECT_FALSE(appearance.kdeWindowBackground.isValid()) << entry;
        EXPECT_EQ(windowing::panelTone(appearance), PanelTone::light) << entry;
    }
}
