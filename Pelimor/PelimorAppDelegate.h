#pragma once
// The application's reactions to the desktop: it keeps running when its last window closes (it
// lives in the tray), records the open tab when it quits, and reopens its window when launched again.

#include <QObject>

namespace pelimor {

class PelimorAppDelegate final : public QObject {
    Q_OBJECT

public:
    PelimorAppDelegate();

    /// The desktop activated the application again: the coordinator reopens on the next turn.
    void reopen();
};

} // namespace pelimor
