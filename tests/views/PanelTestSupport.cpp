#include "tests/views/PanelTestSupport.h"

#include "PelimorUI/preview/PreviewRenderer.h"

#include <QDir>

namespace pelimor::testing {

void renderPanelPicture(QWidget *widget, const QString &name, int width) {
    const QString folder = QStringLiteral(PELIMOR_RENDERS_DIR) + QStringLiteral("/panel");
    QDir().mkpath(folder);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const QImage image = PreviewRenderer::grab(widget, width, 2, scheme);
        image.save(folder + QStringLiteral("/") + name +
                   (scheme == ColorScheme::light ? "-light.png" : "-dark.png"));
    }
}

QImage drawnOnWindow(QWidget &widget, QSize size, ColorScheme scheme, bool onScreen, QColor ground) {
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen, !onScreen);
    setColorScheme(&window, scheme);
    window.setAutoFillBackground(true);
    QPalette colours = window.palette();
    colours.setColor(QPalette::Window, ground);
    window.setPalette(colours);
    widget.setParent(&window);
    widget.resize(size);
    window.resize(size);
    QImage image = window.grab().toImage();
    widget.setParent(nullptr);
    return image;
}

} // namespace pelimor::testing
