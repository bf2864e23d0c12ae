/*
 * Checks the brand's drawn pieces by rendering them and reading pixels: the symbol set, the
 * eyebrow caption's font, the aperture tile, the button's press dimming and disabled look, and a
 * rail card with square corners. Two helpers serve the pixel tests. `render` paints a widget's own
 * pixels after removing its graphics effect. `sameRgb` compares a pixel's red, green and blue
 * within a tolerance and leaves alpha to the caller. A test that reads a shadow's parameters does
 * so before calling `render`, because `render` takes the shadow away.
 */
#include "Glimsora/Desktop/Icons/SymbolImage.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"
#include "Glimsora/Desktop/Theme/ApertureMark.hpp"
#include "Glimsora/Desktop/Theme/BrandButton.hpp"
#include "Glimsora/Desktop/Theme/BrandTheme.hpp"
#include "Glimsora/Desktop/Theme/CardFrame.hpp"
#include "Glimsora/Desktop/Theme/Eyebrow.hpp"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

using namespace glimsora;

namespace {

// Renders a widget's own pixels at its current size, without its shadow.
QImage render(QWidget& widget) {
    // Dropping the effect keeps a shadow drawn outside the bounds out of the image. Qt deletes the
    // removed effect, so the widget has no shadow from here on.
    widget.setGraphicsEffect(nullptr);
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A transparent start means any pixel the widget does not paint, such as a cut-round corner,
    // keeps alpha 0.
    image.fill(Qt::transparent);
    // Only DrawChildren is passed, without DrawWindowBackground, so no window background fills the
    // corners that a rounded shape leaves open.
    widget.render(&image, {}, {}, QWidget::DrawChildren);
    // Unpremultiplied pixels let qRed and the other channel reads give the true colour of
    // half-transparent edge pixels.
    return image.convertToFormat(QImage::Format_ARGB32);
}

// For example, a pixel of (100, 50, 200) matches a colour of (102, 48, 203) at tolerance 3 but not
// at 2, because blue is off by 3.
bool sameRgb(QRgb pixel, const QColor& color, int tolerance = 3) {
    return std::abs(qRed(pixel) - color.red()) <= tolerance && std::abs(qGreen(pixel) - color.green()) <= tolerance &&
           std::abs(qBlue(pixel) - color.blue()) <= tolerance;
}

} // namespace

// Each symbol drawn at 48 px must have more than 40 pixels that are nearly opaque (alpha above
// 200) and within 2 of the orange. An unknown name gives a null pixmap instead.
TEST(SymbolImageTests, EverySymbolDrawsInTheRequestedColourAndUnknownNamesDrawNothing) {
    const QColor orange = BrandTheme::orange();
    ASSERT_FALSE(SymbolImage::names().isEmpty());
    for (const QString& name : SymbolImage::names()) {
        const QImage image = SymbolImage::pixmap(name, 48, orange).toImage().convertToFormat(QImage::Format_ARGB32);
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // Opaque pixels are the symbol's colour or, inside filled shapes, white cut-outs.
                if (qAlpha(pixel) > 200 && sameRgb(pixel, orange, 2)) ++inked;
            }
        }
        // The symbol's name goes into the failure message, so a failing symbol is named.
        EXPECT_GT(inked, 40) << name.toStdString();
    }
    EXPECT_TRUE(SymbolImage::pixmap(QStringLiteral("no.such.symbol"), 24, orange).isNull());
}

TEST(SymbolImageTests, TheSetCoversTheSymbolsTheWindowsName) {
    for (const char* name : {"camera.aperture", "video.slash", "video.fill", "video.badge.checkmark",
                             "exclamationmark.triangle", "exclamationmark.circle", "icloud.slash", "person.crop.circle",
                             "circle.lefthalf.filled", "eye", "gearshape", "arrow.clockwise", "sparkles",
                             "sparkles.slash"}) {
        // A missing symbol is reported by its name.
        EXPECT_TRUE(SymbolImage::contains(QLatin1String(name))) << name;
    }
}

// The font's capitalization only changes how the text is drawn, so text() still returns the
// mixed-case string that was given.
TEST(EyebrowTests, DrawsCapitalsButKeepsItsText) {
    Eyebrow eyebrow(QStringLiteral("Retouch"), BrandTheme::ink());
    EXPECT_EQ(eyebrow.text(), QStringLiteral("Retouch"));
    EXPECT_EQ(eyebrow.font().capitalization(), QFont::AllUppercase);
    EXPECT_NEAR(eyebrow.font().letterSpacing(), 1.4, 0.02);
    EXPECT_EQ(eyebrow.palette().color(QPalette::WindowText), BrandTheme::ink());
}

// The shadow is read before `render`, which would remove it.
TEST(ApertureMarkTests, IsAnInkTileWithRoundedCornersAndAShadowScaledBySize) {
    ApertureMark mark(40);
    EXPECT_EQ(mark.size(), QSize(40, 40));
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(mark.graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_DOUBLE_EQ(shadow->offset().y(), 2.8);
    EXPECT_NEAR(shadow->color().alphaF(), 0.22, 0.01);
    const QImage image = render(mark);
    // An alpha below 40 at the very corner pixel shows that the rounding cut the corner away.
    EXPECT_LT(qAlpha(image.pixel(0, 0)), 40) << "the corner is cut round";
    // (20, 3) is at the top middle of the 40-px tile, inside the ink but above the aperture
    // blades.
    EXPECT_TRUE(sameRgb(image.pixel(20, 3), BrandTheme::ink()));
    // The centre of the aperture is open: the tile's ink shows through the white blades.
    int white = 0;
    // The middle row is scanned from x 8 to 31. The loose tolerance of 40 lets antialiased blade
    // pixels count as white.
    for (int x = 8; x < 32; ++x) white += sameRgb(image.pixel(x, 20), Qt::white, 40) ? 1 : 0;
    EXPECT_GT(white, 1);
}

// Each style has its own pressed opacity. For the primary style the shadow's alpha is multiplied
// too: 0.20 × 0.82 ≈ 0.164.
TEST(BrandButtonTests, PressingDimsTheWholeButtonAndReleasingRestoresIt) {
    struct Case {
        BrandButtonStyle style;
        qreal pressedOpacity;
    };
    for (const Case& test : {Case{BrandPrimaryButtonStyle(), 0.82}, Case{BrandSecondaryButtonStyle(), 0.7}}) {
        BrandButton button(test.style, QStringLiteral("Continue"));
        button.resize(200, 40);
        // The press lands at the centre of the 200 × 40 button.
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(100, 20));
        EXPECT_DOUBLE_EQ(button.drawOpacity(), test.pressedOpacity);
        if (test.style == BrandPrimaryButtonStyle()) {
            auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(button.graphicsEffect());
            ASSERT_NE(shadow, nullptr);
            EXPECT_NEAR(shadow->color().alphaF(), 0.20 * 0.82, 0.01) << "the shadow dims with the button";
        }
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(100, 20));
        EXPECT_DOUBLE_EQ(button.drawOpacity(), 1.0);
    }
}

TEST(BrandButtonTests, ADisabledButtonKeepsItsColoursAndACornerClickCounts) {
    BrandButton enabled(BrandPrimaryButtonStyle(), QStringLiteral("Try again"));
    BrandButton disabled(BrandPrimaryButtonStyle(), QStringLiteral("Try again"));
    enabled.resize(200, 40);
    disabled.resize(200, 40);
    disabled.setEnabled(false);
    // Identical images mean that disabling the button changes none of its colours.
    EXPECT_EQ(render(enabled), render(disabled));
    enabled.setGraphicsEffect(nullptr);

    QSignalSpy clicks(&enabled, &QAbstractButton::clicked);
    // (1, 1) lies in the rounded corner. One click there shows that the whole rectangle, not just
    // the drawn shape, takes the press.
    QTest::mouseClick(&enabled, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks.count(), 1);
}

TEST(BrandButtonTests, StretchesToTheWidthItsContainerOffers) {
    QWidget container;
    auto* row = new QHBoxLayout(&container);
    // With zero margins the button should get all 300 px of the container's width.
    row->setContentsMargins(0, 0, 0, 0);
    auto* button = new BrandButton(BrandSecondaryButtonStyle(), QStringLiteral("Continue with Microsoft"));
    row->addWidget(button);
    container.resize(300, 60);
    container.show();
    // The widgets are shown and the pending events processed, so the layout gives the button its
    // width before it is measured.
    QApplication::processEvents();
    EXPECT_EQ(button->width(), 300);
}

TEST(CardFrameTests, RailCardWithRadiusZeroHasSquareCornersAndKeepsItsEdgeAndShadow) {
    CardFrame card(CardStyle::rail(0));
    card.resize(60, 40);
    ASSERT_NE(qobject_cast<QGraphicsDropShadowEffect*>(card.graphicsEffect()), nullptr);
    const QImage image = render(card);
    // With radius 0 the corner pixel is the hairline edge at full alpha, not a transparent
    // cut-out. The centre at (30, 20) is the card fill.
    EXPECT_TRUE(sameRgb(image.pixel(0, 0), BrandTheme::hairline(), 4));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 255);
    EXPECT_TRUE(sameRgb(image.pixel(30, 20), BrandTheme::card()));
}
