#pragma once
// The tray icon's panel: a frameless popup window holding the panel's view. While it is open the
// tray keeps the glyph it had when it opened, so the icon does not change under the user's pointer;
// it closes on the panel's close request like any open panel.

#include <QWidget>

namespace pelimor {

class AppModel;
class MenuView;
class WindowRequests;

class MenuPanelHost final : public QWidget {
    Q_OBJECT

public:
    explicit MenuPanelHost(AppModel &model, WindowRequests *windows = nullptr);

    /// Opens the panel under the icon at `anchor` (global coordinates), or above it when there is no
    /// room below; centred on the primary screen when the anchor is empty.
    void popUp(const QRect &anchor);
    /// Where a panel of `size` goes next to `anchor` on a screen whose free area is `available`:
    /// centred on the anchor, kept 8 pixels inside the screen's edges.
    static QRect placement(const QRect &anchor, const QSize &size, const QRect &available);

    /// Makes the view, lays it out and makes the window system's window, so that `popUp` only
    /// places and shows it. The window is kept between openings: closing the panel only hides it.
    void prepare();

    /// The panel's view, made as soon as the event loop runs or on first use, whichever comes
    /// first: a render run that ends within the launch never lays it out.
    MenuView *view();

signals:
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    AppModel &model_;
    WindowRequests *windows_;
    MenuView *view_ = nullptr;
    bool prepared_ = false;
};

} // namespace pelimor
