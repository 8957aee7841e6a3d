/*
 * Renders widgets and paintings into images and PNG files for the developer render modes.
 * Command-line helpers read the scale, appearance and requested mode; scaledRep sizes a
 * transparent image from units and a pixel scale, which paint and grab fill, while writePNG makes
 * its own opaque white image. renderPreviews stages each sample state on the model before building
 * the matching view, so each view reads the state just staged.
 */
#include "PelimorUI/preview/PreviewRenderer.h"

#include "PelimorApp/AppModel.h"
#include "PelimorApp/AppServices.h"
#include "PelimorUI/kit/MenuBarGlyphImage.h"
#include "PelimorUI/kit/PelimorLogo.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/onboarding/MenuBarHintView.h"
#include "PelimorUI/panel/MenuView.h"
#include "PelimorUI/preview/AppIconView.h"
#include "PelimorUI/preview/PreviewStage.h"
#include "PelimorUI/preview/Scenarios.h"
#include "PelimorUI/window/MainWindowView.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace pelimor {

namespace {

QString inFolder(const QString &folder, const QString &name) {
    return QDir(folder).filePath(name);
}

// A null image is not saved; a failing save, such as to an unwritable path, also yields false.
bool savePNG(const QImage &image, const QString &path) {
    return !image.isNull() && image.save(path, "PNG");
}

} // namespace

std::optional<qreal> PreviewRenderer::pixelScale(const QStringList &arguments) {
    // Only the first occurrence counts; a switch in the last position has no value and yields
    // nullopt.
    const qsizetype at = arguments.indexOf(QStringLiteral("--preview-scale"));
    if (at < 0 || at + 1 >= arguments.size()) {
        return std::nullopt;
    }
    // The whole argument must be a plain decimal number: no white space, no words like "inf".
    static const QRegularExpression number(QStringLiteral(R"(\A[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\z)"));
    const QString &text = arguments[at + 1];
    if (!number.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Values such as "0.5" or "-2" pass the pattern but are refused here, as is any text that
    // converts to infinity.
    if (!ok || !std::isfinite(value) || value < 1) {
        return std::nullopt;
    }
    return value;
}

std::optional<qreal> PreviewRenderer::pixelScale() {
    return pixelScale(QCoreApplication::arguments());
}

ColorScheme PreviewRenderer::previewScheme(const QStringList &arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--appearance"));
    return at >= 0 && at + 1 < arguments.size() && arguments[at + 1] == QStringLiteral("dark")
               ? ColorScheme::dark
               : ColorScheme::light;
}

QImage PreviewRenderer::scaledRep(const QSizeF &size, qreal scale) {
    // Rounded rather than truncated: a 340.4-unit width at scale 2 gives 681 pixels.
    const double w = std::round(size.width() * scale);
    const double h = std::round(size.height() * scale);
    // Written as a negated range test so that a NaN size or scale, which fails every comparison,
    // also returns a null image; the 32768 cap bounds each side.
    if (!(w >= 1 && h >= 1 && w <= 32768 && h <= 32768)) {
        return {};
    }
    QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return image;
    }
    // The ratio lets painters and widget rendering work in units, so a 340-unit widget at scale 2
    // fills all 680 pixels.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

QImage PreviewRenderer::paint(const QSizeF &size, qreal scale, const Painting &painting) {
    QImage image = scaledRep(size, scale);
    if (image.isNull()) {
        return image;
    }
    // Scaled by the painter rather than by the image's pixel ratio, which painters only honour
    // above 1 and the small icons need below it.
    image.setDevicePixelRatio(1);
    QPainter painter(&image);
    // Image pixels over units, so the rounded size maps exactly: a 1024-unit canvas at 16/1024
    // gives a 16-pixel image and a painter scale of 1/64.
    painter.scale(image.width() / size.width(), image.height() / size.height());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painting(painter);
    return image;
}

bool PreviewRenderer::writePNG(const QSizeF &size, const Painting &painting, qreal scale,
                               const QString &path) {
    // Truncated rather than rounded, and the white fill below makes the glyph images opaque.
    const double w = std::trunc(size.width() * scale);
    const double h = std::trunc(size.height() * scale);
    if (!(w >= 1 && h >= 1 && w <= 32768 && h <= 32768)) {
        return false;
    }
    QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return false;
    }
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(w / size.width(), h / size.height());
        painting(painter);
    }
    return savePNG(image, path);
}

QImage PreviewRenderer::grab(QWidget *widget, qreal width, qreal scale, std::optional<ColorScheme> scheme,
                             qreal minimumHeight) {
    if (widget == nullptr) {
        return {};
    }
    if (scheme) {
        setColorScheme(widget, *scheme);
    }
    const bool wasVisible = widget->isVisible();
    const int w = static_cast<int>(std::ceil(width));
    widget->ensurePolished();
    // A first pass at the final width with a placeholder height of 10, so the layout settles word
    // wrapping for that width before its height is asked.
    widget->resize(w, 10);
    if (!wasVisible) {
        // Shown so that its layouts run, yet never on a screen.
        widget->setAttribute(Qt::WA_DontShowOnScreen, true);
        widget->show();
    }
    // Posted layout requests are delivered and the layout activated so that heightForWidth and
    // sizeHint see the current children and width.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (widget->layout() != nullptr) {
        widget->layout()->activate();
    }
    // Widgets with height-for-width give the height their content needs at w, others their size
    // hint; render passes 100 as the minimum, so a 64-high fit becomes 100.
    const int fitting = widget->hasHeightForWidth() ? widget->heightForWidth(w) : widget->sizeHint().height();
    const int h = std::max(fitting, static_cast<int>(std::ceil(minimumHeight)));
    widget->resize(w, std::max(h, 1));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (widget->layout() != nullptr) {
        widget->layout()->activate();
    }

    QImage image = scaledRep(QSizeF(widget->size()), scale);
    if (!image.isNull()) {
        // An empty region draws the whole widget; DrawChildren without DrawWindowBackground leaves
        // the areas the widget does not paint transparent.
        widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    // A widget shown here only for layout is hidden again and its attribute cleared, leaving it as
    // it came; one that was already visible keeps its new size.
    if (!wasVisible) {
        widget->hide();
        widget->setAttribute(Qt::WA_DontShowOnScreen, false);
    }
    return image;
}

void PreviewRenderer::render(QWidget *widget, qreal width, const QString &path) {
    render(widget, width, path, QCoreApplication::arguments());
}

void PreviewRenderer::render(QWidget *widget, qreal width, const QString &path,
                             const QStringList &arguments) {
    // Scale order: an explicit --preview-scale, otherwise the primary screen's ratio, otherwise 1
    // when no screen exists.
    qreal scale = 1;
    if (const auto asked = pixelScale(arguments)) {
        scale = *asked;
    } else if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        scale = screen->devicePixelRatio();
    }
    // The result is ignored: a render that fails writes nothing and the caller goes on.
    savePNG(grab(widget, width, scale, previewScheme(arguments), 100), path);
}

void PreviewRenderer::renderPreviews(AppModel &model, WindowRequests *windows, const QString &folder,
                                     const QStringList &arguments, Date now, const Calendar &calendar) {
    setApplicationColorScheme(previewScheme(arguments));
    QDir().mkpath(folder);
    const bool appStore = arguments.contains(QStringLiteral("--as-appstore"));
    auto stage = [&](const PreviewStage::State &state) {
        PreviewStage::stage(model, appStore ? Scenarios::forAppStore(state) : state);
    };
    auto file = [&](const std::string &name) { return inFolder(folder, QString::fromStdString(name)); };
    // The main window's content at its first size, whatever the content's own height.
    auto renderWindow = [&](const std::string &name) {
        // A fresh view per image, built after staging; setFixedSize pins every resize, so grab's
        // height-for-width resizing still yields 940×760.
        MainWindowView view(model, windows);
        view.setFixedSize(windowSize);
        render(&view, windowSize.width(), file("window-" + name + ".png"), arguments);
    };

    // Computed once, before the loops, since the sample states are built from this moment and
    // staging freezes the clock they are read against.
    const Date sampleNow = sampleClock(model, now);

    for (const Scenarios::Menu &menu : Scenarios::menus(sampleNow)) {
        stage(menu.state);
        MenuView view(model, windows, false);
        render(&view, panelWidth, file("menu-" + menu.name + ".png"), arguments);
    }
    for (const Scenarios::Window &window : Scenarios::windows(sampleNow, calendar)) {
        stage(window.state);
        model.setSettingsTab(window.tab);
        model.setShowingWelcome(false);
        renderWindow(window.name);
    }

    // The welcome screen as a first start meets it: one agent connected, two more found, no helper.
    stage(PreviewStage::State{
        .connected = {AgentKind::claude},
        .found = {AgentKind::codex, AgentKind::gemini},
        .helper = HelperLink::Status::notInstalled(),
    });
    model.setShowingWelcome(true);
    renderWindow("welcome");

    for (const bool pointsUp : {true, false}) {
        MenuBarHintView hint(pointsUp ? MenuBarHintView::Pointer::up : MenuBarHintView::Pointer::none, [] {});
        render(&hint, hintWidth, file(pointsUp ? "hint.png" : "hint-hidden.png"), arguments);
    }
    renderGlyphs(folder);
}

Date PreviewRenderer::sampleClock(AppModel &model, Date now) {
    // Not the moment of drawing: the views of a staged state read the clock staging freezes (ten
    // o'clock of the day), so an agent heard from 8 s before `now` would read "1s ago" after ten.
    PreviewStage::stage(model, {});
    return model.previewClock().value_or(now);
}

void PreviewRenderer::renderAppIcon(const QString &folder) {
    QDir().mkpath(folder);
    // Each entry redraws the 1024-unit canvas at its pixel count: "16x16@2x" at 32/1024 gives a
    // 32×32 image, so shared pixel sizes are drawn twice.
    for (const IconSize &size : appIconSizes) {
        const QImage image =
            paint(QSizeF(AppIconView::canvas, AppIconView::canvas), size.pixels / AppIconView::canvas,
                  [](QPainter &p) { AppIconView::paint(p); });
        savePNG(image, inFolder(folder, QStringLiteral("icon_%1.png").arg(QLatin1String(size.name))));
    }
}

void PreviewRenderer::renderFavicon(const QString &folder) {
    QDir().mkpath(folder);
    for (const int pixels : faviconSizes) {
        // The logo is drawn in a 64-unit square, so 192 pixels gives a scale of 3.
        const QImage image = paint(QSizeF(64, 64), pixels / 64.0,
                                   [](QPainter &p) { PelimorLogo::paint(p, QRectF(0, 0, 64, 64), true); });
        savePNG(image, inFolder(folder, QStringLiteral("favicon-%1.png").arg(pixels)));
    }
    // The touch icon fills an opaque light background at scale 1, with the logo inset 22 units on
    // each side of the 180-unit square.
    const QImage touch = paint(QSizeF(180, 180), 1, [](QPainter &p) {
        p.fillRect(QRectF(0, 0, 180, 180), Theme::awakeWash.resolve(ColorScheme::light));
        PelimorLogo::paint(p, QRectF(22, 22, 136, 136), true);
    });
    savePNG(touch, inFolder(folder, QStringLiteral("apple-touch-icon.png")));
}

void PreviewRenderer::renderGlyphs(const QString &folder) {
    QDir().mkpath(folder);
    for (const GlyphSample &sample : glyphSamples) {
        const MenuBarGlyphImage &image = MenuBarGlyphImage::of(sample.glyph);
        // Each glyph is drawn at its own image size, four pixels per unit on white; a failed write
        // is skipped.
        writePNG(
            image.size(), [&](QPainter &p) { image.draw(&p); }, glyphScale,
            inFolder(folder, QStringLiteral("glyph-%1.png").arg(QLatin1String(sample.name))));
    }
}

std::optional<PreviewRenderer::Request> PreviewRenderer::request(const QStringList &arguments) {
    // Returns the argument right after the option's first occurrence, or nullopt when the option
    // is absent or last.
    auto following = [&](const char *option) -> std::optional<QString> {
        const qsizetype at = arguments.indexOf(QLatin1String(option));
        if (at < 0 || at + 1 >= arguments.size()) {
            return std::nullopt;
        }
        return arguments.at(at + 1);
    };
    using Mode = Request::Mode;
    // Checked in this list's order, so with both --render-app-icon and --render-previews given,
    // the icon request wins.
    for (const auto &[option, mode] :
         {std::pair{"--render-app-icon", Mode::appIcon}, std::pair{"--render-favicon", Mode::favicon},
          std::pair{"--dump-menu", Mode::dumpMenu}, std::pair{"--render-previews", Mode::previews}}) {
        if (const auto path = following(option)) {
            return Request{mode, *path};
        }
    }
    return std::nullopt;
}

bool PreviewRenderer::isDevRun(const QStringList &arguments) {
    return AppServices::isDevRunArguments(arguments);
}

bool PreviewRenderer::isDevRun() {
    static const bool devRun = isDevRun(QCoreApplication::arguments());
    return devRun;
}

} // namespace pelimor
