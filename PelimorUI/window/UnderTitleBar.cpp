#include "PelimorUI/window/UnderTitleBar.h"

#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/window/SettingsScrollChrome.h"
#include "PelimorUI/window/TitleBar.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

namespace pelimor {

namespace {

class Page : public QWidget {
public:
    Page(qreal top, QWidget *content) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, static_cast<int>(std::lround(top)), 0, 0);
        layout->setSpacing(0);
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Theme::panel.in(this)); }
};

} // namespace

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
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    area->setWidget(new Page(top, content));
    // The scroll bar starts below the title strip, where it can be seen and grabbed.
    auto *clearOfTitle = new QWidget(area);
    clearOfTitle->setFixedHeight(TitleBar::stripHeight);
    area->addScrollBarWidget(clearOfTitle, Qt::AlignTop);
    layout->addWidget(area);
}

} // namespace pelimor
