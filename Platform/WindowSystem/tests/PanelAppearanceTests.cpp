#include "Platform/WindowSystem/PanelAppearance.hpp"

#include <gtest/gtest.h>

using windowing::DesktopAppearance;
using windowing::PanelTone;

TEST(PanelTone, DarkOnTheDesktopsWhosePanelsAreDarkElseAsThePortalPrefers) {
    struct Case {
        const char* desktops;
        std::optional<unsigned> portal;
        const char* plasmaStyle;
        PanelTone expected;
    };
    const Case cases[] = {
        // GNOME's top bar is dark whatever the colour scheme.
        {"GNOME", 2u, "", PanelTone::dark},
        {"ubuntu:GNOME", std::nullopt, "", PanelTone::dark},
        {"X-Cinnamon", 0u, "", PanelTone::dark},
        // Plasma's own Breeze style draws a dark panel; a light style says so in its name.
        {"KDE", 0u, "default", PanelTone::dark},
        {"KDE", std::nullopt, "", PanelTone::dark},
        {"KDE", 1u, "breeze-light", PanelTone::light},
        {"XFCE", 1u, "", PanelTone::dark},
        {"XFCE", 2u, "", PanelTone::light},
        {"XFCE", 0u, "", PanelTone::light},
        {"", std::nullopt, "", PanelTone::light},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(windowing::panelTone({test.desktops, test.portal, test.plasmaStyle}), test.expected)
            << test.desktops << " " << test.portal.value_or(9) << " " << test.plasmaStyle;
    }
}
