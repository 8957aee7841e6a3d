#include "Pelimor/PelimorAppDelegate.h"

#include "PelimorUI/preview/PreviewRenderer.h"
#include "PelimorUI/shell/WindowCoordinator.h"

#include <QApplication>
#include <QTimer>

namespace pelimor {

PelimorAppDelegate::PelimorAppDelegate() {
    QApplication::setQuitOnLastWindowClosed(false);
    // Runs on the main thread before the event loop returns, so the record is written before the end.
    // A render run writes no preferences, this record included.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (PreviewRenderer::isDevRun()) {
            return;
        }
        if (windows_) {
            windows_->rememberWindowForRelaunch();
        }
    });
}

void PelimorAppDelegate::setWindows(WindowCoordinator *windows) {
    windows_ = windows;
}

void PelimorAppDelegate::reopen() {
    QTimer::singleShot(0, this, [this] {
        if (windows_) {
            windows_->reopen();
        }
    });
}

} // namespace pelimor
