#include "PelimorUI/shell/MenuPanelHost.h"

#include "PelimorApp/AppModel.h"
#include "PelimorUI/kit/WindowRequests.h"
#include "PelimorUI/panel/MenuView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace pelimor {

MenuPanelHost::MenuPanelHost(AppModel &model, WindowRequests *windows)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint), model_(model), windows_(windows) {
    setObjectName(QStringLiteral("MenuPanelHost"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The panel's sizer alone gives the window its height. A window's layout would also hold it at
    // least as tall as its content's minimum, and that minimum is still the old one when items
    // leave and the sizer shrinks the window: the window would keep its old height and spread the
    // room over the items that stay.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    setFixedWidth(MenuView::columnWidth);
    // The view's column paints every pixel of the window in the panel's colour; the window's own
    // background fill beneath it would only be painted over.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Made once the event loop runs, so the first click finds it ready; a render mode that ends
    // within the launch never lays it out.
    QMetaObject::invokeMethod(
        this, [this] { view(); }, Qt::QueuedConnection);
}

MenuView *MenuPanelHost::view() {
    if (!view_) {
        view_ = new MenuView(model_, windows_, true, this);
        view_->setDismiss([this] { hide(); });
        layout()->addWidget(view_);
    }
    return view_;
}

void MenuPanelHost::prepare() {
    if (prepared_) {
        return;
    }
    prepared_ = true;
    view()->remeasure();
    adjustSize();
    ensurePolished();
    (void)winId();
    // Drawn once off screen, so the fonts and shaped texts are ready for the first opening instead
    // of being loaded while the user waits for it. Drawn as for a window that is never shown, the
    // cards' shadows keep no blurred pictures: they would be held while the application idles in
    // the tray, and the first opening blurs them in a few milliseconds.
    {
        QImage warm(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        warm.setDevicePixelRatio(devicePixelRatioF());
        setAttribute(Qt::WA_DontShowOnScreen, true);
        render(&warm);
        setAttribute(Qt::WA_DontShowOnScreen, false);
    }
#ifdef __GLIBC__
    // Loading the fonts and drawing once leave free pages scattered through the heap, which glibc
    // keeps for later; an idle tray application gives them back.
    malloc_trim(0);
#endif
}

void MenuPanelHost::closeEvent(QCloseEvent *event) {
    // A window that is closed lets its window system window go with it, and the next opening would
    // have to make and map a new one; hidden, it is shown again as it is.
    event->ignore();
    hide();
}

QRect MenuPanelHost::placement(const QRect &anchor, const QSize &size, const QRect &available) {
    constexpr int margin = 8;
    constexpr int gap = 4;
    if (anchor.isEmpty() || !available.intersects(anchor)) {
        QRect centred(QPoint(), size);
        centred.moveCenter(available.center());
        return centred;
    }
    const int left = std::min(available.right() + 1 - margin - size.width(),
                              std::max(available.left() + margin, anchor.center().x() - size.width() / 2));
    // A tray along the top edge: under the icon; along the bottom edge: above it. A panel taller
    // than the room on its side is kept on the screen rather than put on the other side.
    const bool below = anchor.center().y() < available.center().y();
    const int wanted = below ? anchor.bottom() + 1 + gap : anchor.top() - gap - size.height();
    const int top = std::max(available.top(), std::min(wanted, available.bottom() + 1 - size.height()));
    return {QPoint(left, top), size};
}

void MenuPanelHost::popUp(const QRect &anchor) {
    QScreen *screen = anchor.isEmpty() ? nullptr : QGuiApplication::screenAt(anchor.center());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    view()->remeasure();
    adjustSize();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // Held from the click on: the window becoming active confirms it, hiding lets it go.
    model_.setHeldGlyph(model_.menuBarGlyph());
    setGeometry(placement(anchor, sizeHint().expandedTo(size()), available));
    show();
    activateWindow();
}

void MenuPanelHost::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    model_.setHeldGlyph(std::nullopt);
    emit closed();
}

} // namespace pelimor
