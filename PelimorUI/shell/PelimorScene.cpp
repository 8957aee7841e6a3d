#include "PelimorUI/shell/PelimorScene.h"

#include "PelimorApp/AppModel.h"
#include "PelimorUI/kit/MenuBarGlyphImage.h"
#include "PelimorUI/kit/TrayInk.h"
#include "PelimorUI/shell/WindowCoordinator.h"

namespace pelimor {

PelimorScene::PelimorScene(AppModel &model, WindowCoordinator &windows,
                           std::shared_ptr<platform::StatusNotifierItems> trayItems)
    : model_(model), windows_(windows), whereabouts_(std::move(trayItems)) {
    tray_.setContextMenu(&windows_.trayMenu());
    windows_.setTrayWhereabouts(&whereabouts_);
    connect(&model_, &AppModel::menuBarGlyphChanged, this, &PelimorScene::updateIcon);
    connect(&model_, &AppModel::heldGlyphChanged, this, &PelimorScene::updateIcon);
    connect(&model_, &AppModel::appearanceChanged, this, &PelimorScene::updateIcon);
    connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            whereabouts_.activated();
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
    const TrayInk ink = currentTrayInk();
    tray_.setIcon(image.icon(ink.ink, ink.edge));
    // Each description already begins with the application's name.
    tray_.setToolTip(image.accessibleDescription());
}

} // namespace pelimor
