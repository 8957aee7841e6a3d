/*
 * Provides helpers for panel widget tests that turn a widget into images. They write light and
 * dark renders to disk, draw a widget alone on a filled window, and measure how much keyboard
 * focus changes one pixel. The last two borrow the widget by reparenting it onto a local window.
 * They set its parent back to null before returning, so the window's destruction does not delete
 * it.
 */
#include "tests/views/PanelTestSupport.h"

#include "PelimorUI/preview/PreviewRenderer.h"
#include "tests/support/RendersFolder.h"

#include <QDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>

namespace pelimor::testing {

void renderPanelPicture(QWidget *widget, const QString &name, int width) {
    const QString folder =
        QString::fromStdString(pelimor::testing::rendersFolder().string()) + QStringLiteral("/panel");
    // The panel subfolder is created first, since saving into a missing folder fails.
    QDir().mkpath(folder);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // The scale is 2 here, so a width of 340 gives a 680-pixel-wide image.
        const QImage image = PreviewRenderer::grab(widget, width, 2, scheme);
        image.save(folder + QStringLiteral("/") + name +
                   (scheme == ColorScheme::light ? "-light.png" : "-dark.png"));
    }
}

QImage drawnOnWindow(QWidget &widget, QSize size, ColorScheme scheme, bool onScreen, QColor ground) {
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen, !onScreen);
    setColorScheme(&window, scheme);
    // The filled Window colour lies under the widget, so its antialiased edges blend over
    // `ground`.
    window.setAutoFillBackground(true);
    QPalette colours = window.palette();
    colours.setColor(QPalette::Window, ground);
    window.setPalette(colours);
    widget.setParent(&window);
    widget.resize(size);
    window.resize(size);
    QImage image = window.grab().toImage();
    // Without this the window's destructor would delete the widget as its child.
    widget.setParent(nullptr);
    return image;
}

int focusChangeAt(QWidget &widget, QPoint spot, ColorScheme scheme, Qt::FocusReason reason) {
    QWidget window;
    setColorScheme(&window, scheme);
    auto *elsewhere = new QWidget(&window);
    elsewhere->setFocusPolicy(Qt::StrongFocus);
    widget.setParent(&window);
    widget.resize(widget.sizeHint());
    // The focusable sibling sits just below the widget, and the window is 10 taller to hold it.
    elsewhere->setGeometry(0, widget.height(), 10, 10);
    window.resize(widget.width(), widget.height() + 10);
    window.show();
    window.activateWindow();
    int change = -1;
    if (QTest::qWaitForWindowActive(&window)) {
        // Moving focus away first makes the plain grab show the widget without focus.
        elsewhere->setFocus(Qt::TabFocusReason);
        const QColor plain = widget.grab().toImage().pixelColor(spot);
        widget.setFocus(reason);
        if (widget.hasFocus()) {
            const QColor focused = widget.grab().toImage().pixelColor(spot);
            // For example, plain (10,20,30) and focused (10,25,40) give 10. The value stays -1 if
            // the window never activates or the widget refuses focus.
            change =
                std::max({std::abs(plain.red() - focused.red()), std::abs(plain.green() - focused.green()),
                          std::abs(plain.blue() - focused.blue())});
        }
    }
    widget.setParent(nullptr);
    return change;
}

} // namespace pelimor::testing
