#include "PelimorUI/window/UnderTitleBar.h"

#include "PelimorUI/kit/SettingsScrollChrome.h"
#include "PelimorUI/window/TitleBar.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace pelimor {

UnderTitleBar::UnderTitleBar(Binding<bool> scrolled, qreal top, QWidget *content, Tracking tracking,
                             QWidget *parent)
    : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (tracking == Tracking::tracked) {
        chrome_ = new SettingsScrollChrome(std::move(scrolled), top, content, this);
        layout->addWidget(chrome_);
        return;
    }
    auto *area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    // As in the scroll chrome: the page's controls are the stops, not the area.
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(true);
    // Sideways only in a window narrower than the page can be.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->viewport()->setAutoFillBackground(false);
    area->setWidget(SettingsScrollChrome::page(top, content));
    // The scroll bar starts below the title strip, where it can be seen and grabbed.
    auto *clearOfTitle = new QWidget(area);
    clearOfTitle->setFixedHeight(TitleBar::stripHeight);
    area->addScrollBarWidget(clearOfTitle, Qt::AlignTop);
    layout->addWidget(area);
}

} // namespace pelimor
