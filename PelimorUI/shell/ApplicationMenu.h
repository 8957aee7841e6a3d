#pragma once
// The application's commands, in the menu the tray icon opens on a right click and the main window
// shows as its "Pelimor" menu: "Check for Updates…" when the update checker is working, "Settings…"
// (Ctrl+, in the window) and "Quit Pelimor" (Ctrl+Q in the window).

#include <QString>

#include <functional>

class QMenu;

namespace pelimor {

struct ApplicationMenu {
    ApplicationMenu() = delete;

    struct Commands {
        /// None: the checker is unavailable and the command is left out.
        std::function<void()> checkForUpdates;
        std::function<void()> openSettings;
        std::function<void()> quit;
    };

    /// Where a menu of the commands is shown. The window's menu carries the keys that reach the
    /// commands while the window is active; the tray's menu carries none, since no key reaches a
    /// tray icon's menu and a key shown there would promise what does not happen.
    enum class Place { window, tray };

    /// Fills `menu` (emptied first) with the commands, as shown in `place`.
    static void fill(QMenu &menu, const Commands &commands, Place place = Place::window);

    /// The menu as the developer dump writes it: one line per item, "---" for a separator, else the
    /// title followed by "  [cmd-<key>]" when it has a shortcut (the key without its modifiers).
    /// Lines joined by "\n", no newline after the last.
    static QString dumpText(const QMenu &menu);
};

} // namespace pelimor
