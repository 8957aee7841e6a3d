#pragma once
// Drawing the interface into PNG files instead of onto the screen: the developer render modes'
// images (tray glyphs, the application icon, the web icons) and the helpers the view renders share
// (a widget or a painting laid out at a width and drawn at a pixel scale, light or dark).
//
// Every writer here is best effort: a folder that cannot be made, an image that cannot be drawn or
// a file that cannot be written is skipped and the next image follows.

#include "PelimorApp/MenuBarGlyph.h"
#include "PelimorCore/util/Calendar.h"
#include "PelimorCore/util/Date.h"
#include "PelimorUI/kit/ColorScheme.h"

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

class QPainter;
class QWidget;

namespace pelimor {

class AppModel;
class WindowRequests;

struct PreviewRenderer {
    PreviewRenderer() = delete;

    using Painting = std::function<void(QPainter &)>;

    struct IconSize {
        const char *name;
        int pixels;
    };
    /// The application icon's files ("icon_" + name + ".png"), in the order written.
    static constexpr std::array<IconSize, 10> appIconSizes = {{
        {"16x16", 16},
        {"16x16@2x", 32},
        {"32x32", 32},
        {"32x32@2x", 64},
        {"128x128", 128},
        {"128x128@2x", 256},
        {"256x256", 256},
        {"256x256@2x", 512},
        {"512x512", 512},
        {"512x512@2x", 1024},
    }};
    /// The web icons' sizes ("favicon-" + pixels + ".png"), in the order written.
    static constexpr std::array<int, 5> faviconSizes = {16, 32, 48, 64, 192};

    struct GlyphSample {
        const char *name;
        MenuBarGlyph glyph;
    };
    /// The tray glyphs written as "glyph-" + name + ".png".
    static constexpr std::array<GlyphSample, 6> glyphSamples = {{
        {"off", {}},
        {"m", {.manual = true}},
        {"a", {.agent = true}},
        {"ma", {.manual = true, .agent = true}},
        {"paused", {.agent = true, .paused = true}},
        {"needsyou", {.agent = true, .needsYou = true}},
    }};
    /// Pixels per unit of the glyph images.
    static constexpr qreal glyphScale = 4;

    /// What the command line asks for (the shell carries it out). A switch counts at its first occurrence and
    /// only when another argument follows it; the icon modes come before the menu dump, which comes before
    /// the previews.
    struct Request {
        enum class Mode { appIcon, favicon, dumpMenu, previews };
        Mode mode;
        /// The folder or file named after the switch.
        QString path;
        bool operator==(const Request &) const = default;
    };
    static std::optional<Request> request(const QStringList &arguments);

    /// A render run (or a dump): any of the mode switches among the arguments, whether or not a path
    /// follows. Such a run leaves the outside world alone: no hook listener, no hot keys, no
    /// preference writes.
    static bool isDevRun(const QStringList &arguments);
    /// The same for this process, decided on first use and kept.
    static bool isDevRun();

    /// The value following the first "--preview-scale": a plain decimal number of at least 1.
    static std::optional<qreal> pixelScale(const QStringList &arguments);
    /// The same for this process's arguments.
    static std::optional<qreal> pixelScale();

    /// The previews' appearance: dark when the first "--appearance" is followed by "dark", light
    /// otherwise (the previews are drawn in light unless asked).
    static ColorScheme previewScheme(const QStringList &arguments);

    /// A transparent image of `size` units at `scale` pixels per unit (rounded, halves away from
    /// zero); a null image when it cannot be made.
    static QImage scaledRep(const QSizeF &size, qreal scale);

    /// `painting` on a transparent image of `size` units at `scale`.
    static QImage paint(const QSizeF &size, qreal scale, const Painting &painting);

    /// `painting` of `size` units drawn at `scale` (pixel size truncated) on opaque white and
    /// written as PNG to `path`; false when nothing was written.
    static bool writePNG(const QSizeF &size, const Painting &painting, qreal scale, const QString &path);

    /// `widget` laid out `width` units wide and as high as it needs (at least `minimumHeight`),
    /// drawn at `scale`; given `scheme`, in that scheme, otherwise in the one in force for it.
    static QImage grab(QWidget *widget, qreal width, qreal scale,
                       std::optional<ColorScheme> scheme = std::nullopt, qreal minimumHeight = 0);

    /// `widget` at `width`, at least 100 high, at "--preview-scale" or else the screen's scale, in the
    /// appearance "--appearance" asks for, written as PNG to `path`.
    static void render(QWidget *widget, qreal width, const QString &path);
    /// The same with the switches of `arguments`.
    static void render(QWidget *widget, qreal width, const QString &path, const QStringList &arguments);

    /// The main window's size in its previews.
    static constexpr QSize windowSize{940, 760};
    /// The panel's width in its previews.
    static constexpr qreal panelWidth = 340;
    /// The hint bubble's width in its previews.
    static constexpr qreal hintWidth = 312;

    /// Every preview image into `folder`: the panel in each of its sample states ("menu-<name>.png"),
    /// the main window in each of its own ("window-<name>.png") and with the welcome screen
    /// ("window-welcome.png"), the hint bubble pointing up and centred ("hint.png",
    /// "hint-hidden.png") and the tray glyphs. The states are staged on `model`, which therefore
    /// stays frozen afterwards; with "--as-appstore" among `arguments` each is first adapted to the
    /// app-store edition (`model` is then expected to be one). `now` and `calendar` place the
    /// sample states in time.
    static void renderPreviews(AppModel &model, WindowRequests *windows, const QString &folder,
                               const QStringList &arguments, Date now, const Calendar &calendar);

    /// The moment the sample states count their times back from: the frozen clock that staging
    /// gives `model`'s views (`now` when there is none), so that the ages, countdowns and times of
    /// day in the pictures read as the samples mean them at whatever hour they are drawn.
    static Date sampleClock(AppModel &model, Date now);

    /// The application icon at every size into `folder`.
    static void renderAppIcon(const QString &folder);
    /// The web icons at every size and the touch icon into `folder`.
    static void renderFavicon(const QString &folder);
    /// The six tray glyphs, black on white at four pixels per unit, into `folder`.
    static void renderGlyphs(const QString &folder);
};

} // namespace pelimor
