#pragma once
// The application's reactions to the desktop: it keeps running when its last window closes (it
// lives in the tray), records the open tab when it quits, and reopens its window when launched again.

#include <QObject>
#include <QPointer>

namespace pelimor {

class WindowCoordinator;

class PelimorAppDelegate final : public QObject {
    Q_OBJECT

public:
    PelimorAppDelegate();

    /// The coordinator the reactions go to, once it is made; none before.
    void setWindows(WindowCoordinator *windows);

    /// The desktop activated the application again: the coordinator reopens on the next turn.
    void reopen();

private:
    QPointer<WindowCoordinator> windows_;
};

} // namespace pelimor
