#include "PelimorUI/shell/MainWindowHost.h"

#include "PelimorUI/AppModel.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>

namespace pelimor {

MainWindowHost::MainWindowHost(AppModel &model, QMenu &applicationMenu)
    : model_(model), tab_(new QLabel(this)) {
    setObjectName(QStringLiteral("MainWindowHost"));
    setWindowTitle(QStringLiteral("Pelimor"));
    applicationMenu.setTitle(QStringLiteral("Pelimor"));
    menuBar()->addMenu(&applicationMenu);
    tab_->setAlignment(Qt::AlignCenter);
    setCentralWidget(tab_);
    resize(940, 760);
    showTab();
    connect(&model_, &AppModel::settingsTabChanged, this, &MainWindowHost::showTab);
}

void MainWindowHost::hideEvent(QHideEvent *event) {
    QMainWindow::hideEvent(event);
    emit hidden();
}

void MainWindowHost::showTab() {
    tab_->setText(QString::fromUtf8(std::string(title(model_.settingsTab()))));
}

} // namespace pelimor
