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

} // namespace pelimor::testing
