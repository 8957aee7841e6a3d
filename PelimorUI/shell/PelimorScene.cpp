#include "PelimorUI/shell/PelimorScene.h"

#include "PelimorUI/AppModel.h"
#include "PelimorUI/kit/ColorScheme.h"
#include "PelimorUI/kit/MenuBarGlyphImage.h"
#include "PelimorUI/shell/WindowCoordinator.h"

namespace pelimor {

PelimorScene::PelimorScene(AppModel &model, WindowCoordinator &windows) : model_(model), windows_(windows) {
    tray_.setContextMenu(&windows_.applicationMenu());
    connect(&model_, &AppModel::menuBarGlyphChanged, this, &PelimorScene::updateIcon);
    connect(&model_, &AppModel::heldGlyphChanged, this, &PelimorScene::updateIcon);
    connect(&model_, &AppModel::appearanceChanged, this, &PelimorScene::updateIcon);
    connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            windows_.togglePanel(tray_.geometry());
        }
    });
    updateIcon();
}

void PelimorScene::show() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_.show();
    }
}

void PelimorScene::updateIcon() {
    const MenuBarGlyph glyph = model_.heldGlyph().value_or(model_.menuBarGlyph());
    const MenuBarGlyphImage &image = MenuBarGlyphImage::of(glyph);
    // Panels follow the desktop's scheme; the glyph is drawn in the panel's text colour.
    const QColor ink = applicationColorScheme() == ColorScheme::dark ? Qt::white : Qt::black;
    tray_.setIcon(image.icon(ink));
    tray_.setToolTip(QStringLiteral("Pelimor: ") + image.accessibleDescription());
}

} // namespace pelimor
