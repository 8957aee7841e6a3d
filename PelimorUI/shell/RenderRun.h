#pragma once
// Carrying out a developer render mode the command line asks for (see `PreviewRenderer::request`):
// the icon images, the application menu's text, or every preview, after which the process ends.

#include <QStringList>
#include <functional>

class QMenu;

namespace pelimor {

class AppModel;
class WindowCoordinator;

struct RenderRun {
    RenderRun() = delete;

    /// Carries out the mode the process's arguments ask for. The icon modes write their files and
    /// end the process with status 0 at once; the menu dump is written 1.5 s later, the previews
    /// 1.0 s later, and the process then ends with status 0. False when no mode was asked for.
    static bool runIfRequested(AppModel &model, WindowCoordinator &windows);
    /// The same for `arguments`, ending the process through `finish` (by default `std::exit`).
    static bool runIfRequested(AppModel &model, WindowCoordinator &windows, const QStringList &arguments,
                               const std::function<void(int)> &finish);

    /// The text of `menu`, written in one step to `path`; false when it could not be.
    static bool dumpMenu(const QMenu &menu, const QString &path);
};

} // namespace pelimor
