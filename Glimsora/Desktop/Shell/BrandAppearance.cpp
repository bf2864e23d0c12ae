#include "Glimsora/Desktop/Shell/BrandAppearance.hpp"

#include "Glimsora/Desktop/Theme/BrandStyle.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Graphics/BundledFonts.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>

#include <filesystem>

namespace glimsora {

namespace {

// Inter as the installation carries it, for machines without the font.
void addBundledFonts() {
    const auto bundle = foundation::Bundle::named(graphics::bundledFontsName);
    if (!bundle) return;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(bundle->root(), error)) {
        if (entry.path().extension() == ".otf") QFontDatabase::addApplicationFont(QString::fromStdString(entry.path().string()));
    }
}

} // namespace

void applyBrandAppearance(QApplication& application) {
    addBundledFonts();
    application.setStyle(new BrandStyle);
    QPalette palette;
    palette.setColor(QPalette::Window, BrandTheme::paper());
    palette.setColor(QPalette::WindowText, BrandTheme::ink());
    palette.setColor(QPalette::Base, BrandTheme::card());
    palette.setColor(QPalette::AlternateBase, BrandTheme::cardSunken());
    palette.setColor(QPalette::Text, BrandTheme::ink());
    palette.setColor(QPalette::PlaceholderText, BrandTheme::faint());
    palette.setColor(QPalette::Button, BrandTheme::card());
    palette.setColor(QPalette::ButtonText, BrandTheme::ink());
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Highlight, BrandTheme::accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, BrandTheme::accent());
    palette.setColor(QPalette::ToolTipBase, BrandTheme::card());
    palette.setColor(QPalette::ToolTipText, BrandTheme::ink());
    palette.setColor(QPalette::Light, Qt::white);
    palette.setColor(QPalette::Midlight, BrandTheme::accentTint());
    palette.setColor(QPalette::Mid, BrandTheme::hairline());
    palette.setColor(QPalette::Dark, BrandTheme::faint());
    palette.setColor(QPalette::Shadow, BrandTheme::mute());
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, BrandTheme::faint());
    }
    application.setPalette(palette);
    application.setFont(BrandTheme::font(13));
}

} // namespace glimsora
