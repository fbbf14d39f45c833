// The palette's one definition per colour: the "#RRGGBB" text that style sheets and card HTML
// join to their literals, and the QColor and QRgb that painting code reads from the same text.
#include "ui/uPalette.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QLatin1String>

static_assert(PaletteRgb("#002DA5") == 0xFF002DA5u);
static_assert(PaletteRgb("#abcdef") == PaletteRgb("#ABCDEF"), "either case of a digit is the same value");

TEST(Palette, TheHexTextAndThePaintedColourAreOneValue)
{
    // Roles whose texts hold every hexadecimal digit between them, read by Qt's own parser (as a
    // style sheet or a rich text reads them) against the colour painting code takes.
    const struct {
        const char *hex;
        QColor colour;
        QRgb rgb;
    } roles[] = {
        {TAVREL_HEX_TEXT, CardColors::Text, PaletteRgb(TAVREL_HEX_TEXT)},
        {TAVREL_HEX_SECONDARY, CardColors::Secondary, PaletteRgb(TAVREL_HEX_SECONDARY)},
        {TAVREL_HEX_BRAND, CardColors::Brand, PaletteRgb(TAVREL_HEX_BRAND)},
        {TAVREL_HEX_HEADER_TOP, CardColors::HeaderTop, PaletteRgb(TAVREL_HEX_HEADER_TOP)},
        {TAVREL_HEX_SUCCESS, CardColors::Success, PaletteRgb(TAVREL_HEX_SUCCESS)},
        {TAVREL_HEX_CAUTION, CardColors::Caution, PaletteRgb(TAVREL_HEX_CAUTION)},
        {TAVREL_HEX_DANGER, CardColors::Danger, PaletteRgb(TAVREL_HEX_DANGER)},
        {TAVREL_HEX_RESTING_BORDER, CardColors::RestingBorder, PaletteRgb(TAVREL_HEX_RESTING_BORDER)},
        {TAVREL_HEX_DETAILS_FILL, CardColors::DetailsFill, PaletteRgb(TAVREL_HEX_DETAILS_FILL)},
        {TAVREL_HEX_CAUTION_FILL, CardColors::CautionFill, PaletteRgb(TAVREL_HEX_CAUTION_FILL)},
        {TAVREL_HEX_WINDOW, CardColors::Window, PaletteRgb(TAVREL_HEX_WINDOW)},
    };
    for (const auto &role : roles) {
        const QColor parsed = QColor::fromString(QLatin1String(role.hex));
        ASSERT_TRUE(parsed.isValid()) << role.hex;
        EXPECT_EQ(parsed, role.colour) << role.hex;
        EXPECT_EQ(parsed.rgba(), role.rgb) << role.hex;
        EXPECT_EQ(role.colour.name(QColor::HexRgb).toUpper(), QLatin1String(role.hex)) << "written back as the same text";
    }
}
