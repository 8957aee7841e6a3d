#pragma once
// The application's commands, in the menu the tray icon opens on a right click and the main window
// shows as its "Pelimor" menu: "Check for Updates…" when the update checker is working, "Settings…"
// (Ctrl+,) and "Quit Pelimor" (Ctrl+Q).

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

    /// Fills `menu` (emptied first) with the commands.
    static void fill(QMenu &menu, const Commands &commands);

    /// The menu as the developer dump writes it: one line per item, "---" for a separator, else the
    /// title followed by "  [cmd-<key>]" when it has a shortcut (the key without its modifiers).
    /// Lines joined by "\n", no newline after the last.
    static QString dumpText(const QMenu &menu);
};

} // namespace pelimor
