// window-floor: the floor bench/window-open.sh times the main window's first opening against. A bare
// Qt Widgets program with one tray icon, opened the way Pelimor's main window is: a click on the icon
// shows a popup under it, and a click in the popup closes it and shows a plain 940×760 window, made
// on that click, centred on the screen, drawing nothing but its background.

#include "FloorIcon.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <memory>

namespace {

class Popup : public QWidget {
public:
    explicit Popup(std::function<void()> chosen)
        : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), chosen_(std::move(chosen)) {
        resize(340, 120);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (rect().contains(event->position().toPoint())) {
            hide();
            chosen_();
        }
    }

private:
    std::function<void()> chosen_;
};

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QSystemTrayIcon tray{floorIcon()};
    std::unique_ptr<QWidget> window;
    Popup popup([&window] {
        if (!window) {
            window = std::make_unique<QWidget>();
            window->resize(940, 760);
            if (const QScreen *screen = QGuiApplication::primaryScreen()) {
                QRect centred(QPoint(), window->size());
                centred.moveCenter(screen->availableGeometry().center());
                window->move(centred.topLeft());
            }
        }
        window->show();
    });
    QObject::connect(&tray, &QSystemTrayIcon::activated, [&](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            const QRect icon = tray.geometry();
            popup.move(icon.isEmpty() ? QPoint(0, 0) : QPoint(icon.center().x() - 170, icon.bottom() + 5));
            popup.show();
        }
    });
    tray.show();
    return app.exec();
}
