#pragma once
// One row of the main window's sidebar: the tab's symbol and title, an amber dot when the tab wants
// the user's attention, on a rounded highlight while it is the tab shown, ringed while it has the
// keyboard focus. The whole row takes the click, its empty parts included.

#include "PelimorApp/SettingsTab.h"

#include <QAbstractButton>
#include <functional>

namespace pelimor {

class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SidebarRow(SettingsTab tab, bool selected, bool badge, std::function<void()> action,
               QWidget *parent = nullptr);

    static constexpr int rowHeight = 28;
    static constexpr qreal cornerRadius = 6;
    static constexpr qreal badgeDiameter = 7;

    /// The system symbol name of a tab's row.
    static QString symbolName(SettingsTab tab);

    SettingsTab tab() const { return tab_; }
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    bool badge() const { return badge_; }
    void setBadge(bool badge);

    QSize sizeHint() const override;
    /// Whether the focus ring shows: the row has the focus and the keyboard is in use here.
    bool ringShown() const { return hasFocus() && keyboardFocus_; }
    /// Takes the focus, showing the ring with it or not.
    void takeFocus(bool ring);

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    SettingsTab tab_;
    bool selected_;
    /// Whether the keyboard brought the focus here (or was used here since): only then the ring
    /// shows, so the focus a window hands its first row when it opens stays unseen until a key is used.
    bool keyboardFocus_ = false;
    bool badge_;
};

} // namespace pelimor
