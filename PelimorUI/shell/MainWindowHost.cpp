#include "PelimorUI/shell/MainWindowHost.h"

#include "PelimorApp/AppModel.h"
#include "PelimorUI/kit/ColorScheme.h"
#include "PelimorUI/kit/WindowRequests.h"
#include "PelimorUI/window/FormStyle.h"
#include "PelimorUI/window/MainWindowView.h"

#include <QCloseEvent>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>

namespace pelimor {

MainWindowHost::MainWindowHost(AppModel &model, WindowRequests *windows, QMenu &applicationMenu)
    : view_(new MainWindowView(model, windows, this)) {
    setObjectName(QStringLiteral("MainWindowHost"));
    setWindowTitle(QStringLiteral("Pelimor"));
    applicationMenu.setTitle(QStringLiteral("Pelimor"));
    menuBar()->addMenu(&applicationMenu);
    menuBar()->installEventFilter(this);
    applicationMenu.installEventFilter(this);
    setCentralWidget(view_);
    // The content area gets the first size; a menu bar drawn inside the window comes on top of it.
    const int menuHeight = menuBar()->isNativeMenuBar() ? 0 : menuBar()->sizeHint().height();
    resize(contentWidth, contentHeight + menuHeight);
}

void MainWindowHost::restyle(QWidget *strip) {
    const int scheme = static_cast<int>(colorSchemeOf(view_));
    const QVariant applied = strip->property(FormStyle::paletteSchemeProperty);
    if (!applied.isValid() || applied.toInt() != scheme) {
        strip->setProperty(FormStyle::paletteSchemeProperty, scheme);
        FormStyle::applyPalette(strip, static_cast<ColorScheme>(scheme));
    }
}

bool MainWindowHost::eventFilter(QObject *watched, QEvent *event) {
    if ((event->type() == QEvent::Paint || event->type() == QEvent::Show) && watched->isWidgetType()) {
        restyle(static_cast<QWidget *>(watched));
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindowHost::paintEvent(QPaintEvent *event) {
    // A change of appearance repaints the window, not always the strip inside it.
    restyle(menuBar());
    QMainWindow::paintEvent(event);
}

void MainWindowHost::hideEvent(QHideEvent *event) {
    QMainWindow::hideEvent(event);
    emit hidden();
}

void MainWindowHost::closeEvent(QCloseEvent *event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) {
        emit closed();
    }
}

} // namespace pelimor
