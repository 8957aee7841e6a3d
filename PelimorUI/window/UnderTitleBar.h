#pragma once
// Places one tab's content under the main window's title strip: the page keeps `top` points free
// above its first line and scrolls up beneath the strip. With scroll tracking, the slim scroller
// replaces the desktop's scroll bars and `scrolled` follows the page; without it, the desktop's own
// scroll bar stays, starting below the strip, and `scrolled` is never set.

#include "PelimorUI/kit/Binding.h"

#include <QWidget>

namespace pelimor {

class SettingsScrollChrome;

class UnderTitleBar : public QWidget {
    Q_OBJECT
public:
    enum class Tracking { tracked, systemScrollBars };

    UnderTitleBar(Binding<bool> scrolled, qreal top, QWidget *content, Tracking tracking = Tracking::tracked,
                  QWidget *parent = nullptr);

    /// The tracking chrome; null with the desktop's scroll bars.
    SettingsScrollChrome *chrome() const { return chrome_; }

private:
    SettingsScrollChrome *chrome_ = nullptr;
};

} // namespace pelimor
