#pragma once
// Renders a main-window view at the window's first size into the renders folder's "window", light and
// dark, for a person to look at.

#include "PelimorUI/kit/ColorScheme.h"
#include "tests/support/RendersFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QWidget>

namespace pelimor::testing {

inline QString rendersDir() {
    return QString::fromStdString(pelimor::testing::rendersFolder().string()) + QStringLiteral("/window");
}

/// `widget` at `size` in `scheme`, at two pixels per unit.
inline QImage renderAt(QWidget &widget, QSize size, ColorScheme scheme) {
    setColorScheme(&widget, scheme);
    widget.setAttribute(Qt::WA_DontShowOnScreen, true);
    widget.resize(size);
    widget.show();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    QImage image(size * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

/// Light and dark side by side as "<name>.png"; true when written.
inline bool writeLightAndDark(QWidget &widget, QSize size, const QString &name) {
    QImage light = renderAt(widget, size, ColorScheme::light);
    QImage dark = renderAt(widget, size, ColorScheme::dark);
    light.setDevicePixelRatio(1);
    dark.setDevicePixelRatio(1);
    QImage both(light.width() * 2 + 20, light.height(), QImage::Format_ARGB32_Premultiplied);
    both.fill(Qt::gray);
    {
        QPainter p(&both);
        p.drawImage(0, 0, light);
        p.drawImage(light.width() + 20, 0, dark);
    }
    QDir().mkpath(rendersDir());
    return both.save(rendersDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace pelimor::testing
