#include "PelimorUI/shell/MainWindowHost.h"

#include "PelimorUI/AppModel.h"
#include "PelimorUI/window/MainWindowView.h"

#include <QMenu>
#include <QMenuBar>

namespace pelimor {

MainWindowHost::MainWindowHost(AppModel &model, WindowCoordinator *windows, QMenu &applicationMenu)
    : view_(new MainWindowView(model, windows, this)) {
    setObjectName(QStringLiteral("MainWindowHost"));
    setWindowTitle(QStringLiteral("Pelimor"));
    applicationMenu.setTitle(QStringLiteral("Pelimor"));
    menuBar()->addMenu(&applicationMenu);
    setCentralWidget(view_);
    // The content area gets the first size; a menu bar drawn inside the window comes on top of it.
    const int menuHeight = menuBar()->isNativeMenuBar() ? 0 : menuBar()->sizeHint().height();
    resize(contentWidth, contentHeight + menuHeight);
}

void MainWindowHost::hideEvent(QHideEvent *event) {
    QMainWindow::hideEvent(event);
    emit hidden();
}

} // namespace pelimor
