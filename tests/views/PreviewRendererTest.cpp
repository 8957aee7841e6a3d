/*
 * Checks the static helpers of PreviewRenderer. It covers how a pixel scale and a colour scheme
 * are read from command-line arguments, the PNG files it writes for tray glyphs, application icons
 * and web icons, and how grab() sizes a widget it renders. Each test that writes files works
 * inside a QTemporaryDir. It then reads the images back with QImage to check their sizes and
 * sample pixels.
 */
#include "PelimorUI/preview/PreviewRenderer.h"

#include "PelimorUI/kit/Theme.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

using namespace pelimor;

// The table pins the accepted form. The first --preview-scale value wins (2.5 over 3). The text
// must parse as a finite number of at least 1 with nothing around it. Anything else, including a
// missing or empty value, gives nullopt rather than a fallback scale.
TEST(PreviewRendererTest, PixelScaleIsAPlainNumberOfAtLeastOne) {
    struct Case {
        QStringList arguments;
        std::optional<qreal> scale;
    } cases[] = {
        {{"pelimor", "--preview-scale", "2"}, 2},
        {{"pelimor", "--preview-scale", "1"}, 1},
        {{"pelimor", "--preview-scale", "2.5", "--preview-scale", "3"}, 2.5},
        {{"pelimor", "--preview-scale", "0.5"}, std::nullopt},
        {{"pelimor", "--preview-scale", " 2"}, std::nullopt},
        {{"pelimor", "--preview-scale", "2x"}, std::nullopt},
        {{"pelimor", "--preview-scale", "inf"}, std::nullopt},
        {{"pelimor", "--preview-scale", ""}, std::nullopt},
        {{"pelimor", "--preview-scale"}, std::nullopt},
        {{"pelimor", "--render-previews", "out"}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(PreviewRenderer::pixelScale(c.arguments), c.scale);
    }
}

// Only the exact lowercase word dark after --appearance selects the dark scheme, whichever side of
// --render-previews it stands on. A missing value, "light" or "Dark" all give light.
TEST(PreviewRendererTest, PreviewsAreDarkOnlyWhenAsked) {
    struct Case {
        QStringList arguments;
        ColorScheme scheme;
    } cases[] = {
        {{"pelimor", "--render-previews", "out", "--appearance", "dark"}, ColorScheme::dark},
        {{"pelimor", "--appearance", "dark", "--render-previews", "out"}, ColorScheme::dark},
        {{"pelimor", "--render-previews", "out", "--appearance", "light"}, ColorScheme::light},
        {{"pelimor", "--render-previews", "out"}, ColorScheme::light},
        {{"pelimor", "--render-previews", "out", "--appearance"}, ColorScheme::light},
        {{"pelimor", "--render-previews", "out", "--appearance", "Dark"}, ColorScheme::light},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(PreviewRenderer::previewScheme(c.arguments), c.scheme);
    }
}

TEST(PreviewRendererTest, GlyphImagesAreBlackOnWhiteAtFourPixelsPerPoint) {
    QTemporaryDir dir;
    // The target is two levels below the temporary folder, so this also shows renderGlyphs creates
    // any missing parent folders.
    const QString folder = dir.filePath("nested/glyphs");
    PreviewRenderer::renderGlyphs(folder);
    for (const auto &sample : PreviewRenderer::glyphSamples) {
        SCOPED_TRACE(sample.name);
        const QImage image(QDir(folder).filePath(QStringLiteral("glyph-%1.png").arg(sample.name)));
        ASSERT_FALSE(image.isNull());
        // 72 pixels is 18 points at four pixels per point. Only the height is common to all
        // glyphs: widths differ, as the off (72) and paused (108, i.e. 27 points) checks below
        // show.
        EXPECT_EQ(image.height(), 72);
        EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    }
    EXPECT_EQ(QImage(QDir(folder).filePath("glyph-off.png")).size(), QSize(72, 72));
    EXPECT_EQ(QImage(QDir(folder).filePath("glyph-paused.png")).size(), QSize(108, 72));
    // The filled fruit's body is black.
    EXPECT_EQ(QImage(QDir(folder).filePath("glyph-a.png")).pixel(36, 20), qRgb(0, 0, 0));
}

TEST(PreviewRendererTest, AppIconsAndWebIconsAtEverySize) {
    QTemporaryDir dir;
    PreviewRenderer::renderAppIcon(dir.filePath("icons"));
    for (const auto &size : PreviewRenderer::appIconSizes) {
        SCOPED_TRACE(size.name);
        const QImage icon(dir.filePath(QStringLiteral("icons/icon_%1.png").arg(size.name)));
        ASSERT_EQ(icon.size(), QSize(size.pixels, size.pixels));
        // Transparent corners, the white plate inside.
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
        // The sample point sits 15% across and halfway down, inside the white plate at every size.
        // For a 64-pixel icon it would be pixel (9, 32), using integer division.
        EXPECT_EQ(icon.pixel(size.pixels * 15 / 100, size.pixels / 2), qRgb(255, 255, 255));
    }

    PreviewRenderer::renderFavicon(dir.filePath("web"));
    for (const int pixels : PreviewRenderer::faviconSizes) {
        SCOPED_TRACE(pixels);
        const QImage icon(dir.filePath(QStringLiteral("web/favicon-%1.png").arg(pixels)));
        ASSERT_EQ(icon.size(), QSize(pixels, pixels));
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
        // The centre must be fully opaque while the corner is fully transparent.
        EXPECT_EQ(qAlpha(icon.pixel(pixels / 2, pixels / 2)), 255);
    }
    const QImage touch(dir.filePath("web/apple-touch-icon.png"));
    ASSERT_EQ(touch.size(), QSize(180, 180));
    // Unlike the favicons, the touch icon is filled to its corner with the light awake wash
    // colour, so (2, 2) is not transparent.
    EXPECT_EQ(touch.pixel(2, 2), Theme::awakeWash.resolve(ColorScheme::light).rgb());
}

// A plain file stands where the folders should be created, so creating them fails. The test passes
// as long as both calls return normally and no glyph file appears.
TEST(PreviewRendererTest, AFolderThatCannotBeMadeIsSkippedQuietly) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PreviewRenderer::renderGlyphs(dir.filePath("file/glyphs"));
    PreviewRenderer::renderFavicon(dir.filePath("file/web"));
    EXPECT_FALSE(QFile::exists(dir.filePath("file/glyphs/glyph-off.png")));
}

TEST(PreviewRendererTest, AWidgetIsLaidOutAtTheWidthAndAsHighAsItNeeds) {
    QWidget view;
    auto *layout = new QVBoxLayout(&view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *block = new QWidget(&view);
    block->setFixedHeight(150);
    layout->addWidget(block);
    // At scale 2, width 340 and the 150-point block with zero margins give 680 by 300 pixels: the
    // width is as asked and the height is what the layout needs.
    EXPECT_EQ(PreviewRenderer::grab(&view, 340, 2).size(), QSize(680, 300));
    // Short views are raised to the minimum height asked for.
    block->setFixedHeight(30);
    // The last argument is a minimum height. The 30-point content is raised to 100, giving 340 by
    // 100 at scale 1.
    EXPECT_EQ(PreviewRenderer::grab(&view, 340, 1, std::nullopt, 100).size(), QSize(340, 100));
    // grab() leaves the view hidden afterwards.
    EXPECT_FALSE(view.isVisible());
}
