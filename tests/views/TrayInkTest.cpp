// The tray glyph's ink for each desktop family and scheme, and its pixels on dark and light trays:
// readable on every tray, whether or not the tray says what it is drawn in, and on Plasma's panel
// under each of its Breeze looks.

#include "PelimorUI/kit/TrayInk.h"
#include "PelimorUI/kit/MenuBarGlyphImage.h"
#include "tests/support/TrayContrast.h"

#include <filesystem>

#include <QPainter>
#include <gtest/gtest.h>

using namespace pelimor;
using pelimor::testing::contrastRatio;
using pelimor::testing::trayReadability;

namespace {

/// The icon as an XEmbed tray shows it: a 22-pixel square filled with the tray's colour and the
/// icon painted over it.
QImage onTray(const QIcon &icon, const QColor &tray, int side = 22, qreal pixelRatio = 1) {
    QImage canvas(QSize(side, side) * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(pixelRatio);
    canvas.fill(tray);
    QPainter painter(&canvas);
    icon.paint(&painter, QRect(0, 0, side, side));
    return canvas;
}

const MenuBarGlyph everyLook[] = {
    {},
    {.manual = true},
    {.agent = true},
    {.manual = true, .agent = true},
    {.agent = true, .paused = true},
    {.agent = true, .needsYou = true},
};

} // namespace

TEST(TrayInk, DesktopFamiliesFromTheirCurrentDesktopNames) {
    const struct {
        const char *value;
        DesktopFamily family;
    } cases[] = {
        {"GNOME", DesktopFamily::gnome},     {"ubuntu:GNOME", DesktopFamily::gnome},
        {"pop:GNOME", DesktopFamily::gnome}, {"Unity", DesktopFamily::gnome},
        {"gnome", DesktopFamily::gnome},     {"KDE", DesktopFamily::kde},
        {"XFCE", DesktopFamily::xfce},       {"X-Cinnamon", DesktopFamily::other},
        {"MATE", DesktopFamily::other},      {"", DesktopFamily::other},
        {"GNOMEish", DesktopFamily::other},  {"Budgie:GNOME", DesktopFamily::gnome},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(desktopFamily(c.value), c.family);
    }
}

TEST(TrayInk, TheTraysOwnForegroundAloneElseAGuessEdgedInTheOpposite) {
    const QColor white(Qt::white), black(Qt::black), amber(0xE3, 0x9A, 0x55);
    const QColor breezeInk(35, 38, 41), breezeDarkInk(239, 240, 241);
    const struct {
        std::optional<TrayWord> word;
        DesktopFamily family;
        ColorScheme scheme;
        TrayInk ink;
    } cases[] = {
        // GNOME's top bar is dark in both schemes.
        {std::nullopt, DesktopFamily::gnome, ColorScheme::light, {white, black}},
        {std::nullopt, DesktopFamily::gnome, ColorScheme::dark, {white, black}},
        // The others' panels are guessed to follow the desktop's scheme, which often they do not.
        {std::nullopt, DesktopFamily::kde, ColorScheme::light, {black, white}},
        {std::nullopt, DesktopFamily::kde, ColorScheme::dark, {white, black}},
        {std::nullopt, DesktopFamily::xfce, ColorScheme::light, {black, white}},
        {std::nullopt, DesktopFamily::xfce, ColorScheme::dark, {white, black}},
        {std::nullopt, DesktopFamily::other, ColorScheme::light, {black, white}},
        {std::nullopt, DesktopFamily::other, ColorScheme::dark, {white, black}},
        // What the tray names is drawn as it is, with no edge, whatever the desktop's scheme.
        {TrayWord{white}, DesktopFamily::xfce, ColorScheme::light, {white, std::nullopt}},
        {TrayWord{black}, DesktopFamily::gnome, ColorScheme::dark, {black, std::nullopt}},
        {TrayWord{amber}, DesktopFamily::other, ColorScheme::light, {amber, std::nullopt}},
        // A named ink whose panel is not known for certain is edged in the opposite lightness,
        // whatever the desktop's scheme says.
        {TrayWord{breezeInk, false}, DesktopFamily::kde, ColorScheme::light, {breezeInk, white}},
        {TrayWord{breezeDarkInk, false}, DesktopFamily::kde, ColorScheme::light, {breezeDarkInk, black}},
        {TrayWord{amber, false}, DesktopFamily::kde, ColorScheme::dark, {amber, black}},
        // A colour that is no colour says nothing.
        {TrayWord{QColor()}, DesktopFamily::other, ColorScheme::light, {black, white}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.word ? c.word->foreground.name().toStdString() : "none")
                                          << " " << static_cast<int>(c.family) << static_cast<int>(c.scheme));
        EXPECT_EQ(trayInk(c.word, c.family, c.scheme), c.ink);
    }
}

TEST(TrayInk, WithNothingSaidTheGlyphReadsOnDarkAndLightTraysInEveryFamilyAndScheme) {
    // The trays: the bench host's black strip and tint2's default panel over a black root, tint2's
    // 60 % black over a white wallpaper, a dark grey, trayer's and most light themes' grey, white.
    const QColor trays[] = {QColor(QRgb(0x000000)), QColor(QRgb(0x666666)), QColor(QRgb(0x2b2b2b)),
                            QColor(QRgb(0xd6d6d6)), QColor(QRgb(0xffffff))};
    const DesktopFamily families[] = {DesktopFamily::gnome, DesktopFamily::kde, DesktopFamily::xfce,
                                      DesktopFamily::other};
    // With no scheme set the application finds none, and the desktop's scheme stays light.
    const ColorScheme schemes[] = {TrayColors(DesktopFamily::other).desktopScheme(), ColorScheme::light,
                                   ColorScheme::dark};
    for (const DesktopFamily family : families) {
        for (const ColorScheme scheme : schemes) {
            const TrayInk ink = trayInk(std::nullopt, family, scheme);
            for (const QColor &tray : trays) {
                for (const MenuBarGlyph &glyph : everyLook) {
                    for (const qreal ratio : {1.0, 2.0}) {
                        SCOPED_TRACE(::testing::Message()
                                     << "family " << static_cast<int>(family) << " scheme "
                                     << static_cast<int>(scheme) << " tray " << tray.name().toStdString()
                                     << " glyph " << MenuBarGlyphImage::letters(glyph).toStdString() << "/"
                                     << glyph.paused << " ratio " << ratio);
                        const QImage picture =
                            onTray(MenuBarGlyphImage::of(glyph).icon(ink.ink, ink.edge), tray, 22, ratio);
                        const auto r = trayReadability(picture, tray, static_cast<int>(ratio));
                        EXPECT_TRUE(r.readable())
                            << r.traced << " of " << r.outline << " outline pixels traced, " << r.footprint
                            << " drawn, best contrast " << r.best;
                    }
                }
            }
        }
    }
}

TEST(TrayInk, TheGlyphInkedAsBeforeIsLostOnADarkTray) {
    // The same measure finds the fault the edge mends: black alone on the bench host's black strip.
    const QImage picture =
        onTray(MenuBarGlyphImage::of({.manual = true}).icon(Qt::black), QColor(QRgb(0x000000)));
    EXPECT_FALSE(trayReadability(picture, QColor(QRgb(0x000000))).readable());
    EXPECT_EQ(trayReadability(picture, QColor(QRgb(0x000000))).footprint, 0);
}

TEST(TrayInk, TheTraysOwnForegroundReadsOnItWithoutAnEdge) {
    const struct {
        QColor tray;
        QColor foreground;
    } cases[] = {{QColor(QRgb(0x000000)), QColor(QRgb(0xffffff))},
                 {QColor(QRgb(0xd6d6d6)), QColor(QRgb(0x232629))},
                 {QColor(QRgb(0x31363b)), QColor(QRgb(0xfcfcfc))}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tray.name().toStdString());
        const TrayInk ink = trayInk(TrayWord{c.foreground}, DesktopFamily::other, ColorScheme::light);
        const QImage picture = onTray(MenuBarGlyphImage::of({.agent = true}).icon(ink.ink, ink.edge), c.tray);
        EXPECT_TRUE(trayReadability(picture, c.tray).readable());
        // No pixel brighter than the ink on a dark tray, nor darker on a light one: no edge.
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const int grey = qGray(picture.pixel(x, y));
                EXPECT_LE(grey, std::max(qGray(c.tray.rgb()), qGray(c.foreground.rgb())) + 1);
                EXPECT_GE(grey, std::min(qGray(c.tray.rgb()), qGray(c.foreground.rgb())) - 1);
            }
        }
    }
}

namespace {

const std::filesystem::path plasmaFixtures = PELIMOR_FIXTURES "/plasma";

/// What the application reads of Plasma's panel with the configuration `config` of the fixtures.
TrayColors plasmaTray(const char *config, ColorScheme desktopScheme) {
    TrayColors tray(DesktopFamily::kde);
    tray.setDesktopScheme(desktopScheme);
    tray.setWord(trayWord(std::nullopt, DesktopFamily::kde, [config] {
        return platform::plasmaPanelColors({plasmaFixtures / "config" / config}, {plasmaFixtures / "share"});
    }));
    return tray;
}

} // namespace

TEST(TrayInk, TheGlyphReadsOnPlasmasPanelUnderEachBreezeLook) {
    const struct {
        const char *config;
        // What the portal reports: the colour scheme, which is not the panel's under Twilight.
        ColorScheme scheme;
        // The panel as plasmashell draws it.
        QColor panel;
    } cases[] = {
        {"breeze", ColorScheme::light, QColor(239, 240, 241)},
        {"breeze-dark", ColorScheme::dark, QColor(32, 35, 38)},
        {"breeze-twilight", ColorScheme::light, QColor(49, 54, 59)},
    };
    for (const auto &c : cases) {
        const TrayColors tray = plasmaTray(c.config, c.scheme);
        const TrayInk ink = tray.ink();
        EXPECT_EQ(ink.edge, std::nullopt) << c.config << ": the theme names the panel, as its own icons read";
        EXPECT_GE(contrastRatio(ink.ink, c.panel), 3) << c.config;
        for (const MenuBarGlyph &glyph : everyLook) {
            for (const qreal ratio : {1.0, 2.0}) {
                SCOPED_TRACE(::testing::Message()
                             << c.config << " glyph " << MenuBarGlyphImage::letters(glyph).toStdString()
                             << "/" << glyph.paused << " ratio " << ratio);
                const QImage picture =
                    onTray(MenuBarGlyphImage::of(glyph).icon(ink.ink, ink.edge), c.panel, 22, ratio);
                const auto r = trayReadability(picture, c.panel, static_cast<int>(ratio));
                EXPECT_TRUE(r.readable()) << r.traced << " of " << r.outline << " outline pixels traced, "
                                          << r.footprint << " drawn, best contrast " << r.best;
            }
        }
    }
}

TEST(TrayInk, TheSchemesWindowInkAloneIsLostOnTwilightsPanel) {
    // The glyph as it was inked before: the light scheme's window text, no edge, on the dark panel.
    const QColor panel(49, 54, 59);
    const QImage picture = onTray(MenuBarGlyphImage::of({.agent = true}).icon(QColor(35, 38, 41)), panel);
    EXPECT_FALSE(trayReadability(picture, panel).readable());
    EXPECT_LT(trayReadability(picture, panel).best, 3);
}

TEST(TrayInk, APlasmaThemeNotFoundHereIsEdgedAndReadsOnADarkOrALightPanel) {
    // The theme's pictures may be any colour: the scheme's ink is only a likely one.
    const TrayInk ink = plasmaTray("missing-theme", ColorScheme::light).ink();
    EXPECT_EQ(ink, (TrayInk{QColor(35, 38, 41), QColor(Qt::white)}));
    for (const QColor &panel : {QColor(49, 54, 59), QColor(239, 240, 241), QColor(Qt::black)}) {
        SCOPED_TRACE(panel.name().toStdString());
        const QImage picture = onTray(MenuBarGlyphImage::of({.agent = true}).icon(ink.ink, ink.edge), panel);
        EXPECT_TRUE(trayReadability(picture, panel).readable());
    }
}

TEST(TrayInk, AnXEmbedTraysOwnWordComesBeforePlasmasTheme) {
    bool asked = false;
    const auto plasma = [&asked] {
        asked = true;
        return platform::PlasmaPanelColors{platform::RgbColor{1, 2, 3}, platform::RgbColor{250, 250, 250}};
    };
    EXPECT_EQ(trayWord(QColor(0x12, 0x34, 0x56), DesktopFamily::kde, plasma),
              (TrayWord{QColor(0x12, 0x34, 0x56)}));
    EXPECT_FALSE(asked);
    EXPECT_EQ(trayWord(std::nullopt, DesktopFamily::xfce, plasma), std::nullopt)
        << "Plasma's files only on Plasma";
    EXPECT_FALSE(asked);
    EXPECT_EQ(trayWord(std::nullopt, DesktopFamily::kde, plasma), (TrayWord{QColor(1, 2, 3)}));
    // A theme whose text hardly stands out from its panel is not taken at its word.
    EXPECT_EQ(plasmaTrayWord({platform::RgbColor{120, 120, 120}, platform::RgbColor{90, 90, 90}}),
              (TrayWord{QColor(120, 120, 120), false}));
    EXPECT_EQ(plasmaTrayWord({std::nullopt, platform::RgbColor{90, 90, 90}}), std::nullopt);
}
