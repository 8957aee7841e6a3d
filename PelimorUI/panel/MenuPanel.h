#pragma once
// The process-wide handle on the tray panel: the window it was last shown in, and the request that
// closes it from anywhere in the application (the panel's own buttons, the window coordinator
// before it brings up the main window).

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace pelimor {

class MainQueue;

/// The process-local "PelimorCloseMenuPanel" notification: an open panel dismisses itself when it
/// is posted.
class MenuPanelCloseRequest final : public QObject {
    Q_OBJECT
public:
    static MenuPanelCloseRequest &center();
    void post() { emit posted(); }

signals:
    void posted();
};

struct MenuPanel {
    MenuPanel() = delete;

    static constexpr const char *closeRequest = "PelimorCloseMenuPanel";

    /// The panel's window, none once it is gone; never keeps it alive.
    static QPointer<QWidget> &window();

    /// Closes an open, visible panel: posts the close request, and 0.3 s later takes the window off
    /// the screen if it is still up. Nothing without one. `queue` runs the delay (Qt's timers
    /// without one).
    static void close(MainQueue *queue = nullptr);
};

} // namespace pelimor
