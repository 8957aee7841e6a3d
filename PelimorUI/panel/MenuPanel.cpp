/*
 * Holds process-wide statics for the panel's window and its close-request emitter. It closes a
 * visible panel by posting the request, then hides the window after a delay if the host has not.
 */
#include "PelimorUI/panel/MenuPanel.h"

#include "PelimorApp/MainQueue.h"

#include <QTimer>

namespace pelimor {

MenuPanelCloseRequest &MenuPanelCloseRequest::center() {
    // Allocated once and not deleted here, so connections made to it last for the process.
    static MenuPanelCloseRequest *center = new MenuPanelCloseRequest;
    return *center;
}

QPointer<QWidget> &MenuPanel::window() {
    static QPointer<QWidget> window;
    return window;
}

void MenuPanel::close(MainQueue *queue) {
    // A copy, so the deferred action holds its own guarded pointer; it turns null if the window is
    // destroyed before the delay runs.
    const QPointer<QWidget> shown = window();
    if (!shown || !shown->isVisible()) {
        return;
    }
    MenuPanelCloseRequest::center().post();
    // A host that did not hide on the request still goes away.
    auto orderOut = [shown] {
        if (shown && shown->isVisible()) {
            shown->hide();
        }
    };
    if (queue) {
        queue->after(0.3, orderOut);
    } else {
        // The window is the timer's context, so the timer is dropped if the window is deleted
        // first.
        QTimer::singleShot(300, shown.data(), orderOut);
    }
}

} // namespace pelimor
