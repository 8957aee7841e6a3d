#pragma once
// The tray icon's panel as a frameless popup window. Until the panel's own view takes its place it
// shows only its header line. While it is open the tray keeps the glyph it had when it opened, so
// the icon does not change under the user's pointer.

#include <QWidget>

class QLabel;

namespace pelimor {

class AppModel;

class MenuPanelHost final : public QWidget {
    Q_OBJECT

public:
    explicit MenuPanelHost(AppModel &model);

    /// Opens the panel under the icon at `anchor` (global coordinates), or above it when there is no
    /// room below; centred on the primary screen when the anchor is empty.
    void popUp(const QRect &anchor);
    /// Where a panel of `size` goes next to `anchor` on a screen whose free area is `available`:
    /// centred on the anchor, kept 8 pixels inside the screen's edges.
    static QRect placement(const QRect &anchor, const QSize &size, const QRect &available);

signals:
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    AppModel &model_;
};

} // namespace pelimor
