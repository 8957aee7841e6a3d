#pragma once
// What a view may ask of the windows around it. The views are made by the windows' hosts, so they
// are handed this instead of reaching up for whatever owns the windows; null where nothing can be
// opened (a preview, a test).

#include "PelimorApp/SettingsTab.h"

namespace pelimor {

class WindowRequests {
public:
    /// Brings the main window up on `tab`.
    virtual void openSettings(SettingsTab tab) = 0;
    /// Shows the bubble that points at the tray icon.
    virtual void showMenuBarHint() = 0;
    /// Whether the desktop shows the tray icon; without one, the main window is where Pelimor lives.
    virtual bool trayShown() const { return true; }

protected:
    ~WindowRequests() = default;
};

} // namespace pelimor
