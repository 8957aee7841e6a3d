#pragma once
// What the panel's widget tests share: controllers on the scenario harness brought into the states
// the panel shows, widgets found by their accessible names, and renders written for a person to
// look at.

#include "PelimorUI/kit/ColorScheme.h"
#include "tests/app/support/AppHarness.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <string>

namespace pelimor::testing {

inline HookSignal hookSignal(AgentKind agent, std::string sessionID, HookSignal::Kind kind, Date at,
                             std::optional<std::string> cwd = std::nullopt) {
    return HookSignal{.agent = agent,
                      .sessionID = std::move(sessionID),
                      .kind = kind,
                      .cwd = std::move(cwd),
                      .receivedAt = at};
}

/// An agent's session reported to the tracker, then a pass.
inline void report(AppHarness &h, AgentKind agent, const std::string &session, HookSignal::Kind kind,
                   std::optional<std::string> cwd = std::string("/src/shop")) {
    h.model().tracker().apply(hookSignal(agent, session, kind, h.now(), std::move(cwd)));
    h.model().evaluate();
}

/// The button (or any widget) `name` is announced as, under `root`; null when there is none.
template <typename T = QAbstractButton> T *named(QWidget *root, const QString &name) {
    for (T *child : root->findChildren<T *>()) {
        if (child->accessibleName() == name || child->property("text").toString() == name) {
            return child;
        }
    }
    return nullptr;
}

/// `widget` drawn 340 wide in `scheme` into the renders folder as `name`-light/dark.png.
void renderPanelPicture(QWidget *widget, const QString &name, int width = 340);

/// `widget` at `size` alone on a window of `scheme` filled with `ground`, as the window shows it.
/// A window `onScreen` draws from kept shadows; one not shown on screen blurs every shadow afresh.
/// The default ground, a mid grey, shows any difference in how antialiased edges are laid on it.
QImage drawnOnWindow(QWidget &widget, QSize size, ColorScheme scheme, bool onScreen,
                     QColor ground = QColor(0x80, 0x80, 0x80));

/// How far keyboard focus changes the colour of `widget` at `spot`: the largest difference of one
/// colour channel between the widget drawn on an active window of `scheme` without focus and with it.
int focusChangeAt(QWidget &widget, QPoint spot, ColorScheme scheme,
                  Qt::FocusReason reason = Qt::TabFocusReason);

} // namespace pelimor::testing
