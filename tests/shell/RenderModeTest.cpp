/*
 * Tests the developer render modes of PreviewRenderer: how command-line switches pick a mode and
 * output path, which preview pictures a render writes and at what pixel sizes, and that each
 * picture shows its view whole rather than blank or cut off. The helpers work in sequence:
 * previewFiles builds the expected file names from the same scenario lists the renderer draws,
 * renderPreviews runs a render on a faked app controller, and filesIn, image and unfitPreviews
 * read the output folder back. The last test also launches the real program in a separate home
 * folder to check the whole run end to end.
 */
#include "PelimorUI/preview/PreviewRenderer.h"

#include "PelimorUI/preview/Scenarios.h"
#include "PelimorUI/shell/WindowCoordinator.h"
#include "PelimorUI/window/MainWindowView.h"
#include "tests/app/support/AppHarness.h"
#include "tests/support/RenderedImage.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace pelimor {
namespace {

using Mode = PreviewRenderer::Request::Mode;
using Request = PreviewRenderer::Request;
using pelimor::testing::AppHarness;
using pelimor::testing::blankOrCut;
using pelimor::testing::TempFolder;

/// Every file "--render-previews" writes.
std::set<QString> previewFiles() {
    std::set<QString> files;
    // A fixed instant rather than the clock keeps the expected names from depending on when the
    // test runs.
    const Date now = Date::fromSince1970(1'772'614'800);
    for (const Scenarios::Menu &menu : Scenarios::menus(now)) {
        files.insert(QString::fromStdString("menu-" + menu.name + ".png"));
    }
    for (const Scenarios::Window &window : Scenarios::windows(now, Calendar("UTC"))) {
        files.insert(QString::fromStdString("window-" + window.name + ".png"));
    }
    // The welcome window is not among the window scenarios, so its file is added on its own.
    files.insert("window-welcome.png");
    files.insert("hint.png");
    files.insert("hint-hidden.png");
    for (const auto &glyph : PreviewRenderer::glyphSamples) {
        files.insert(QStringLiteral("glyph-%1.png").arg(QLatin1String(glyph.name)));
    }
    return files;
}

std::set<QString> filesIn(const std::filesystem::path &folder) {
    std::set<QString> files;
    // Only regular files are listed, so any subfolder the renderer makes is not counted as a
    // preview.
    for (const QString &name : QDir(QString::fromStdString(folder.string())).entryList(QDir::Files)) {
        files.insert(name);
    }
    return files;
}

QImage image(const std::filesystem::path &folder, const char *name) {
    return QImage(QString::fromStdString((folder / name).string()));
}

/// Why a written preview is blank or cut off, "" when it is whole. The main window's tabs are held
/// to the window's own edges (the sidebar and its footer, and a tab that does not fit must scroll);
/// the welcome screen ends in its footer bar like the panel in its footer.
std::string unfit(const std::filesystem::path &folder, const QString &name) {
    const QImage picture(QString::fromStdString((folder / name.toStdString()).string()));
    // Main-window pictures are judged against the sidebar's width so their tabs are checked within
    // the window's own layout; the welcome screen and every other picture get the general
    // blank-or-cut check.
    if (name.startsWith("window-") && name != "window-welcome.png") {
        return pelimor::testing::blankOrCutWindow(picture, MainWindowView::sidebarWidth);
    }
    return blankOrCut(picture);
}

/// Every preview in `folder` that is blank or cut, with the reason.
std::vector<std::string> unfitPreviews(const std::filesystem::path &folder) {
    std::vector<std::string> unfitting;
    for (const QString &name : filesIn(folder)) {
        // The empty string means a picture is whole, so only pictures with a reason are collected.
        if (const std::string why = unfit(folder, name); !why.empty()) {
            unfitting.push_back(name.toStdString() + ": " + why);
        }
    }
    return unfitting;
}

/// A controller of `edition` on fakes, with its coordinator, rendering the previews for `arguments`.
void renderPreviews(Edition edition, const std::filesystem::path &folder, const QStringList &arguments) {
    // The harness is started as a dev run, as a real render-mode launch would be.
    AppHarness h({.edition = edition, .isDevRun = true});
    AppModel &model = h.start();
    // The tray is always reported as available, and the tray icon geometry is left empty.
    WindowCoordinator windows(model, {.queue = h.services().queue,
                                      .defaults = &h.settings(),
                                      .trayAvailable = [] { return true; },
                                      .version = "1.1 (2)",
                                      .trayIconGeometry = {}});
    PreviewRenderer::renderPreviews(model, &windows, QString::fromStdString(folder.string()), arguments,
                                    h.now(), h.calendar());
}

TEST(RenderModeTest, EachModeSwitchMakesADevRunAndNothingElseDoes) {
    // Each mode switch counts as a dev run whether or not a path follows it.
    for (const char *option : {"--render-previews", "--render-app-icon", "--render-favicon", "--dump-menu"}) {
        EXPECT_TRUE(PreviewRenderer::isDevRun({"pelimor", option, "out"})) << option;
        EXPECT_TRUE(PreviewRenderer::isDevRun({"pelimor", option})) << option << " without a path";
    }
    // Matching is exact and case-sensitive: "--Dump-Menu" and "--dump-menu=x" are not switches,
    // and the scale and appearance options alone make no dev run.
    for (const QStringList &arguments :
         {QStringList{"pelimor"}, QStringList{}, QStringList{"pelimor", "--Dump-Menu", "x"},
          QStringList{"pelimor", "--dump-menu=x"},
          QStringList{"pelimor", "--appearance", "dark", "--preview-scale", "2"}}) {
        EXPECT_FALSE(PreviewRenderer::isDevRun(arguments)) << arguments.join(' ').toStdString();
    }
    // Without arguments, isDevRun falls back to the program's own arguments, and the test binary
    // passes no mode.
    EXPECT_FALSE(PreviewRenderer::isDevRun()) << "the test program's own arguments name no mode";
}

TEST(RenderModeTest, TheFirstModeInOrderThatHasAPathWins) {
    struct Case {
        QStringList arguments;
        std::optional<Request> expected;
    };
    // The cases fix the order of precedence as app icon, favicon, menu dump, then previews. For
    // example, "--dump-menu m.txt --render-favicon web" yields favicon "web". A mode with no
    // following word yields no request at all, and the word after the first occurrence is taken as
    // the path even if it is itself an option.
    const std::vector<Case> cases = {
        {{"pelimor"}, std::nullopt},
        {{"pelimor", "--render-app-icon"}, std::nullopt},
        {{"pelimor", "--render-favicon", "web", "--render-app-icon", "app"}, Request{Mode::appIcon, "app"}},
        {{"pelimor", "--dump-menu", "m.txt", "--render-favicon", "web"}, Request{Mode::favicon, "web"}},
        {{"pelimor", "--render-previews", "p", "--dump-menu", "m.txt"}, Request{Mode::dumpMenu, "m.txt"}},
        {{"pelimor", "--render-previews", "p", "--appearance"}, Request{Mode::previews, "p"}},
        {{"pelimor", "--dump-menu", "first", "--dump-menu", "second"}, Request{Mode::dumpMenu, "first"}},
        // Only the first occurrence counts, even when it is the one without a path.
        {{"pelimor", "--dump-menu", "--render-previews", "p"}, Request{Mode::dumpMenu, "--render-previews"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PreviewRenderer::request(c.arguments), c.expected) << c.arguments.join(' ').toStdString();
    }
}

TEST(RenderModeTest, PreviewsWriteEveryFileInLightDarkAndForTheAppStore) {
    const std::set<QString> expected = previewFiles();
    // That comes to 34 names in all, so adding or removing a scenario fails here before any
    // rendering starts.
    ASSERT_EQ(expected.size(), 19u + 6u + 1u + 2u + 6u);
    struct Case {
        const char *name;
        Edition edition;
        QStringList arguments;
    };
    const Case cases[] = {
        {"light", Edition::direct, {"pelimor", "--render-previews", "out"}},
        {"dark", Edition::direct, {"pelimor", "--render-previews", "out", "--appearance", "dark"}},
        {"app store", Edition::appStore, {"pelimor", "--render-previews", "out", "--as-appstore"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder out;
        // Two levels below the temporary folder and not yet created, so each case also requires
        // the render to create its output path.
        const std::filesystem::path folder = out.path() / "previews" / "new";
        renderPreviews(c.edition, folder, c.arguments);
        EXPECT_EQ(filesIn(folder), expected);
        // These sizes are at the default scale of 1; the scale test and the program test below
        // double them.
        EXPECT_EQ(image(folder, "menu-off.png").width(), 340);
        EXPECT_EQ(image(folder, "window-home.png").size(), QSize(940, 760));
        EXPECT_EQ(image(folder, "window-welcome.png").size(), QSize(940, 760));
        EXPECT_EQ(image(folder, "hint.png").width(), 312);
        EXPECT_EQ(image(folder, "glyph-off.png").size(), QSize(72, 72));
        // The paused glyph is wider than the off glyph: 108 against 72, at the same height.
        EXPECT_EQ(image(folder, "glyph-paused.png").size(), QSize(108, 72));
        // Every picture shows its view whole: panels, windows, the hint and the glyphs.
        EXPECT_EQ(unfitPreviews(folder), std::vector<std::string>{});
    }
}

TEST(RenderModeTest, AWindowPictureIsCutWhenItsEdgeOrAnUnscrollableTabRunsOffTheBottom) {
    // A 940 × 760 window: sidebar, its footer's logo, and a tab with a card running to the bottom.
    const QColor sidebar(240, 240, 240), panel(250, 250, 248), card(255, 255, 255), track(239, 239, 237);
    // Builds a synthetic window picture: the sidebar fills x 0 to 188 and a gray line sits at 189,
    // so 190 is the edge passed to windowCut. A card of height 660 starting at y 100 reaches the
    // bottom row at 760; one of height 500 ends at 600.
    const auto window = [&](bool footer, bool cardToBottom, bool scroller) {
        QImage image(940, 760, QImage::Format_ARGB32);
        image.fill(panel);
        QPainter p(&image);
        p.fillRect(0, 0, 189, 760, sidebar);
        p.fillRect(189, 0, 1, 760, Qt::gray);
        if (footer) {
            // The footer logo is a 22-pixel square 12 pixels from the bottom; without it the
            // picture counts as cut.
            p.fillRect(12, 760 - 34, 22, 22, Qt::darkGreen);
        }
        p.fillRect(300, 100, 500, cardToBottom ? 660 : 500, card);
        if (scroller) {
            // A scroll track near the right edge, running from y 54 to 754, marks a tab that
            // scrolls.
            p.fillRect(926, 54, 11, 700, track);
        }
        return image;
    };
    using pelimor::testing::windowCut;
    EXPECT_EQ(windowCut(window(true, false, false), 190), std::nullopt) << "a tab that fits";
    EXPECT_EQ(windowCut(window(true, true, true), 190), std::nullopt) << "a tab that scrolls";
    EXPECT_NE(windowCut(window(true, true, false), 190), std::nullopt) << "cut with nothing to scroll";
    EXPECT_NE(windowCut(window(false, false, false), 190), std::nullopt) << "the window's edge is lower";
    // The picture is doubled but 190 is still passed, so windowCut is expected to find the layout
    // at twice the size.
    EXPECT_EQ(windowCut(window(true, true, true).scaled(1880, 1520), 190), std::nullopt) << "at scale 2";
}

TEST(RenderModeTest, PreviewScaleSetsThePixelsOfThePanelWindowAndHintButNotTheGlyphs) {
    struct Case {
        const char *scale;
        qreal expected;
    };
    // Scales below 1 and values that are not numbers fall back to 1; for example, "0.5" still
    // gives a 340-pixel panel rather than 170.
    for (const Case &c : {Case{"2", 2}, Case{"1.5", 1.5}, Case{"0.5", 1}, Case{"two", 1}}) {
        SCOPED_TRACE(c.scale);
        TempFolder out;
        renderPreviews(Edition::direct, out.path(),
                       {"pelimor", "--render-previews", "out", "--preview-scale", c.scale});
        // Sizes are rounded as the renderer's output is expected to be, so at 1.5 the window must
        // be 1410 by 1140.
        EXPECT_EQ(image(out.path(), "menu-manual.png").width(), qRound(340 * c.expected));
        EXPECT_EQ(image(out.path(), "window-general.png").size(),
                  QSize(qRound(940 * c.expected), qRound(760 * c.expected)));
        EXPECT_EQ(image(out.path(), "hint-hidden.png").width(), qRound(312 * c.expected));
        // Glyphs keep their fixed size at every scale.
        EXPECT_EQ(image(out.path(), "glyph-off.png").size(), QSize(72, 72));
    }
}

TEST(RenderModeTest, IconsAreDrawnWhole) {
    TempFolder out;
    PreviewRenderer::renderAppIcon(QString::fromStdString(out.path().string()));
    PreviewRenderer::renderFavicon(QString::fromStdString(out.path().string()));
    for (const char *name :
         {"icon_16x16.png", "icon_128x128.png", "icon_512x512@2x.png", "apple-touch-icon.png"}) {
        // The app icons get the full check for being blank or cut off.
        EXPECT_EQ(blankOrCut(image(out.path(), name)), "") << name;
    }
    // The web icons are the mascot alone, filling its square to the edges.
    for (const char *name : {"favicon-16.png", "favicon-192.png"}) {
        // blank returns no reason for a picture that is not blank, and value_or turns that into
        // "". Only blankness is checked, since these icons are meant to fill their square.
        EXPECT_EQ(pelimor::testing::blank(image(out.path(), name)).value_or("").toStdString(), "") << name;
    }
}

TEST(RenderModeTest, TheProgramRendersTheAppStorePreviewsInDarkAndEnds) {
    TempFolder home;
    // HOME and the XDG folders point into the temporary folder, so the run cannot read or write
    // the user's real settings. The offscreen platform needs no display, and the session bus
    // address names a socket that does not exist.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString root = QString::fromStdString(home.path().string());
    env.insert("HOME", root);
    env.insert("XDG_CONFIG_HOME", root + "/.config");
    env.insert("XDG_DATA_HOME", root + "/.local/share");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root + "/no-bus");
    const std::filesystem::path folder = home.path() / "previews";
    QProcess pelimor;
    pelimor.setProcessEnvironment(env);
    pelimor.start(PELIMOR_APP, {"--render-previews", QString::fromStdString(folder.string()), "--as-appstore",
                                "--appearance", "dark", "--preview-scale", "2"});
    // The limit is 170 seconds; stderr is printed so a hang or crash shows its cause.
    ASSERT_TRUE(pelimor.waitForFinished(170000)) << pelimor.readAllStandardError().toStdString();
    EXPECT_EQ(pelimor.exitCode(), 0) << pelimor.readAllStandardError().toStdString();
    EXPECT_EQ(filesIn(folder), previewFiles());
    // At scale 2 the panel is 680 pixels wide, twice the 340-pixel default.
    EXPECT_EQ(image(folder, "menu-agent.png").width(), 680);
    EXPECT_EQ(image(folder, "window-lidClosed.png").size(), QSize(1880, 1520));
    EXPECT_EQ(unfitPreviews(folder), std::vector<std::string>{});
    // The config file would sit in the isolated config folder, so its absence shows the render run
    // saved no settings.
    EXPECT_FALSE(
        std::filesystem::exists(home.path() / ".config" / "studio.marblequiver.pelimor.appstore.conf"))
        << "a render run writes no preferences";
}

} // namespace
} // namespace pelimor
