// The floor for the application's idle memory and CPU time: a bare Qt Widgets program with one tray
// icon. With "--timer MS" it also runs a timer that does nothing every MS milliseconds, as the
// application's evaluation timer wakes it (the floor bench/app-cpu.sh measures against).

#include "FloorIcon.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstring>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QSystemTrayIcon tray{floorIcon()};
    tray.show();
    QTimer timer;
    if (argc >= 3 && std::strcmp(argv[1], "--timer") == 0) {
        QObject::connect(&timer, &QTimer::timeout, [] {});
        timer.start(std::atoi(argv[2]));
    }
    return app.exec();
}
