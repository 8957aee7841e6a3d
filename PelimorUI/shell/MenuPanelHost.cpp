#include "PelimorUI/shell/MenuPanelHost.h"

#include "PelimorApp/AppModel.h"
#include "PelimorApp/DescriptorWatch.h"
#include "PelimorApp/MainQueue.h"
#include "PelimorUI/kit/WindowRequests.h"
#include "PelimorUI/panel/MenuPanelSizer.h"
#include "PelimorUI/panel/MenuView.h"
#include "PelimorUI/shell/TrayActivation.h"
#include "platform/desktop/SwayWindowFocus.h"

#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <limits>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace pelimor {

MenuPanelHost::MenuPanelHost(AppModel &model, WindowRequests *windows, std::shared_ptr<MainQueue> queue)
    // A popup grabs the pointer and closes on a click anywhere else. In a Wayland session no grab
    // sees the clicks outside the application: natively a popup hangs from another window of the
    // application and is placed against it, and with none up it becomes an ordinary window that a
    // tiling compositor stretches over the screen; through XWayland the compositor gives a click on
    // its bar or on a native window to that, and a popup, which never holds the focus, is not told
    // the user went elsewhere. There the panel is a window of its own, of a fixed width, which
    // compositors float and focus, closed when it loses the focus.
    : QWidget(nullptr, (isFloatingWindow() ? Qt::Window : Qt::Popup) | Qt::FramelessWindowHint),
      model_(model), windows_(windows), queue_(queue ? std::move(queue) : std::make_shared<QtMainQueue>()) {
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
    if (isFloatingWindow()) {
        // Sway floats a window whose least and greatest widths are equal only when it also names a
        // least height.
        setMinimumHeight(1);
        setWindowTitle(QStringLiteral("Pelimor"));
    }
    if (focusMayFollowPointer()) {
        swayFocus_ = platform::SwayWindowFocus::connect(
            qEnvironmentVariable("SWAYSOCK").toStdString(),
            [this](const platform::FocusedWindow &window) { compositorFocused(window); });
        if (swayFocus_) {
            swayFocusWatch_ = std::make_unique<DescriptorWatch>(swayFocus_->fd(), [this] {
                const bool open = swayFocus_->process();
                if (!open) {
                    // Without sway's word, Qt's alone counts again.
                    swayFocusedUs_ = false;
                    focusElsewhere_ = false;
                }
                return open;
            });
        }
    }
    // The view's column paints every pixel of the window in the panel's colour; the window's own
    // background fill beneath it would only be painted over.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Made once the event loop runs, so the first click finds it ready; a render mode that ends
    // within the launch never lays it out.
    QMetaObject::invokeMethod(
        this, [this] { view(); }, Qt::QueuedConnection);
}

MenuPanelHost::~MenuPanelHost() = default;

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
    keepWindowOnClose();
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

void MenuPanelHost::keepWindowOnClose() {
    if (QWindow *window = windowHandle()) {
        window->installEventFilter(this);
    }
}

bool MenuPanelHost::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseMove && watched == windowHandle() && pointerInside_) {
        // Every move over the panel reaches its window, whichever control is under it.
        const QPoint at = static_cast<const QMouseEvent *>(event)->globalPosition().toPoint();
        if (!enteredAt_ || at != *enteredAt_) {
            pointerMoved_ = true;
        }
    }
    if (event->type() == QEvent::Close && watched == windowHandle()) {
        // A window that is closed lets its window system window go with it, and the next opening
        // would have to make and map a new one: the panel is only hidden. The close still counts as
        // done. A refused one would stop the application's quit, which closes every window in turn
        // and gives up at the first that refuses: "Quit" in the panel then only closed the panel,
        // whenever the panel came before the main window in that turn.
        hide();
        event->accept();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

constexpr int margin = 8;
constexpr int gap = 4;
/// How far from the top or bottom edge a tray icon still counts as in a bar along it, the thickest
/// panels desktops make.
constexpr int cornerReach = 64;

/// The start of a stretch `length` long centred on `centre` within [first, end), kept `margin` inside
/// both ends when it can be and inside them at all when it cannot.
int centredWithin(int centre, int length, int first, int end) {
    int start = std::max(first + margin, std::min(end - margin - length, centre - length / 2));
    if (start + length > end) {
        start = end - length;
    }
    return std::max(start, first);
}

} // namespace

Qt::Edge MenuPanelHost::trayEdge(const QRect &at, const ScreenArea &screen) {
    const QPoint c = at.center();
    const QRect &free = screen.available;
    // A panel that reserves its strip leaves its icons outside the free area, on the strip's side.
    // Where a top or bottom strip meets a side one, the icon is in the top or bottom one: the bar
    // that runs along the screen's width is the one that holds trays on nearly every desktop.
    const int aboveFree = free.top() - c.y();
    const int belowFree = c.y() - free.bottom();
    if (aboveFree > 0 || belowFree > 0) {
        return aboveFree > belowFree ? Qt::TopEdge : Qt::BottomEdge;
    }
    const int leftOfFree = free.left() - c.x();
    const int rightOfFree = c.x() - free.right();
    if (leftOfFree > 0 || rightOfFree > 0) {
        return leftOfFree > rightOfFree ? Qt::LeftEdge : Qt::RightEdge;
    }
    // A tray that reserves nothing, or hides itself, sits on the edge nearest to it; in a corner,
    // on the top or bottom one.
    const QRect &all = screen.geometry;
    const int toTop = c.y() - all.top();
    const int toBottom = all.bottom() - c.y();
    if (std::min(toTop, toBottom) <= cornerReach) {
        return toTop <= toBottom ? Qt::TopEdge : Qt::BottomEdge;
    }
    const int toLeft = c.x() - all.left();
    const int toRight = all.right() - c.x();
    if (std::min(toLeft, toRight) < std::min(toTop, toBottom)) {
        return toLeft <= toRight ? Qt::LeftEdge : Qt::RightEdge;
    }
    return toTop <= toBottom ? Qt::TopEdge : Qt::BottomEdge;
}

QRect MenuPanelHost::traySide(const ScreenArea &screen) {
    const QRect &all = screen.geometry;
    const QRect free = screen.available.isValid() ? screen.available : all;
    if (free.top() > all.top()) {
        return QRect(QPoint(free.right(), all.top()), QPoint(free.right(), free.top() - 1));
    }
    if (free.bottom() < all.bottom()) {
        return QRect(QPoint(free.right(), free.bottom() + 1), QPoint(free.right(), all.bottom()));
    }
    if (free.left() > all.left()) {
        return QRect(QPoint(all.left(), free.bottom()), QPoint(free.left() - 1, free.bottom()));
    }
    if (free.right() < all.right()) {
        return QRect(QPoint(free.right() + 1, free.bottom()), QPoint(all.right(), free.bottom()));
    }
    return QRect(all.topRight(), QSize(1, 1));
}

bool MenuPanelHost::pointerKnownEverywhere() {
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland"))) {
        return false;
    }
    // Through XWayland the X server only sees the pointer over X windows.
    return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
           qgetenv("XDG_SESSION_TYPE") != QByteArrayLiteral("wayland");
}

bool MenuPanelHost::isFloatingWindow() {
    return !pointerKnownEverywhere();
}

bool MenuPanelHost::focusMayFollowPointer() {
    // sway names its interface's socket to every program it starts, XWayland's clients among them.
    return isFloatingWindow() && !qEnvironmentVariableIsEmpty("SWAYSOCK");
}

MenuPanelHost::Placement MenuPanelHost::placement(const QRect &icon, std::optional<QPoint> pointer,
                                                  QSize size, const std::vector<ScreenArea> &screens) {
    QRect at = icon;
    if (at.isEmpty()) {
        if (pointer) {
            at = QRect(*pointer, QSize(1, 1));
        } else if (!screens.empty()) {
            at = traySide(screens.front());
        } else {
            at = QRect(0, 0, 1, 1);
        }
    }
    const QPoint c = at.center();
    ScreenArea screen{QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 800)};
    int nearest = std::numeric_limits<int>::max();
    for (const ScreenArea &candidate : screens) {
        // How far the icon lies outside the screen; 0 on it.
        const QPoint inside(std::clamp(c.x(), candidate.geometry.left(), candidate.geometry.right()),
                            std::clamp(c.y(), candidate.geometry.top(), candidate.geometry.bottom()));
        const int distance = (inside - c).manhattanLength();
        if (distance < nearest) {
            nearest = distance;
            screen = candidate;
        }
    }
    if (!screen.available.isValid()) {
        screen.available = screen.geometry;
    }
    const QRect &free = screen.available;
    const Qt::Edge edge = trayEdge(at, screen);
    const int width = size.width();
    const int height = std::min(size.height(), free.height());
    int left = 0;
    int top = 0;
    switch (edge) {
    case Qt::TopEdge:
    case Qt::BottomEdge:
        left = centredWithin(c.x(), width, free.left(), free.right() + 1);
        top = edge == Qt::TopEdge ? std::max(free.top(), at.bottom() + 1 + gap)
                                  : std::min(free.bottom() + 1, at.top() - gap) - height;
        break;
    case Qt::LeftEdge:
    case Qt::RightEdge:
        left = edge == Qt::LeftEdge ? std::max(free.left(), at.right() + 1 + gap)
                                    : std::min(free.right() + 1, at.left() - gap) - width;
        top = centredWithin(c.y(), height, free.top(), free.bottom() + 1);
        break;
    }
    // Whatever the icon's place, the panel is whole inside the free area: a panel taller than the
    // room on the icon's side is moved along rather than put off the screen, and one taller than
    // the free area is cut to it.
    left = std::max(free.left(), std::min(left, free.right() + 1 - width));
    top = std::max(free.top(), std::min(top, free.bottom() + 1 - height));
    return {QRect(left, top, width, height), edge == Qt::BottomEdge ? Qt::BottomEdge : Qt::TopEdge};
}

void MenuPanelHost::popUp(const QRect &anchor) {
    std::optional<QPoint> pointer;
    if (anchor.isEmpty() && pointerKnownEverywhere()) {
        pointer = QCursor::pos();
    }
    std::vector<ScreenArea> screens;
    // The first one is the primary screen, where a tray that tells nothing is looked for.
    for (const QScreen *screen : QGuiApplication::screens()) {
        screens.push_back({screen->geometry(), screen->availableGeometry()});
    }
    // Onto the screen it opens on first, so that the panel measures its height against that one.
    const Placement first = placement(anchor, pointer, size(), screens);
    view()->sizer()->setKeptEdge(first.kept);
    setGeometry(first.frame);
    view()->remeasure();
    adjustSize();
    const Placement where = placement(anchor, pointer, sizeHint().expandedTo(size()), screens);
    // Held from the click on: the window becoming active confirms it, hiding lets it go.
    model_.setHeldGlyph(model_.menuBarGlyph());
    setGeometry(where.frame);
    // A window the compositor focuses gives the focus to its first control when it has none, and
    // the panel would open with a ring on its first switch. It opens with the focus on itself: the
    // keyboard's Tab still goes to that switch first.
    setFocus(Qt::PopupFocusReason);
    swayFocusedUs_ = false;
    focusElsewhere_ = false;
    show();
    keepWindowOnClose();
    activateWindow();
}

void MenuPanelHost::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || !isVisible()) {
        return;
    }
    if (isActiveWindow()) {
        // An activation Qt reports after sway said the focus went to another program is one that
        // had already ended.
        if (!focusElsewhere_) {
            wasActive_ = true;
            ++waits_;
        }
    } else if (wasActive_ && isFloatingWindow()) {
        focusLeft();
    }
}

void MenuPanelHost::focusLeft() {
    // In a Wayland session a click outside the panel reaches no grab of the application's: the
    // compositor gives it to the window clicked. The focus moving away is what tells. Where the
    // focus follows the pointer, it also moves away while the pointer only crosses another window
    // on its way from the tray to the panel, which the compositor places where it likes: the panel
    // then waits for the pointer, which gives it the focus back as it comes in.
    if (!focusMayFollowPointer()) {
        hide();
    } else if (!pointerSeenInside()) {
        waitForPointer();
    }
}

void MenuPanelHost::compositorFocused(const platform::FocusedWindow &window) {
    const bool ours =
        window.pid == QCoreApplication::applicationPid() ||
        (!window.appId.empty() && QString::fromStdString(window.appId) == QGuiApplication::desktopFileName());
    if (ours) {
        swayFocusedUs_ = true;
        if (std::exchange(focusElsewhere_, false) && isVisible() && isActiveWindow()) {
            // Back with the panel, which Qt held active all along.
            wasActive_ = true;
            ++waits_;
        }
        return;
    }
    if (!swayFocusedUs_ || !isVisible()) {
        return;
    }
    focusElsewhere_ = true;
    focusLeft();
}

bool MenuPanelHost::focused() const {
    return isActiveWindow() && !focusElsewhere_;
}

bool MenuPanelHost::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::Enter:
        // Qt tells the panel again as the pointer first moves onto one of its controls: the pointer
        // is still the one that came in.
        if (!pointerInside_) {
            pointerInside_ = true;
            pointerMoved_ = false;
            if (const auto *enter = dynamic_cast<const QEnterEvent *>(event)) {
                enteredAt_ = enter->globalPosition().toPoint();
            } else {
                enteredAt_.reset();
            }
        }
        break;
    case QEvent::Leave:
        pointerInside_ = false;
        // The focus went while the pointer was over the panel (the keyboard took it elsewhere): the
        // wait starts as the pointer leaves without it.
        if (isVisible() && (wasActive_ || swayFocusedUs_) && !focused() && focusMayFollowPointer()) {
            waitForPointer();
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void MenuPanelHost::waitForPointer() {
    const unsigned wait = ++waits_;
    QPointer<MenuPanelHost> weak(this);
    queue_->after(pointerGrace, [weak, wait] {
        if (!weak || weak->waits_ != wait || !weak->isVisible() || weak->focused() ||
            weak->pointerSeenInside()) {
            return;
        }
        if (TrayActivation::takeUnderway()) {
            // The pointer left the panel for the tray icon, and its click is being delivered: that
            // click closes the panel. Closed here first, it would open it again. Should it not come
            // after all, the wait begins anew.
            weak->waitForPointer();
            return;
        }
        weak->hide();
    });
}

bool MenuPanelHost::pointerSeenInside() const {
    return pointerInside_ && pointerMoved_;
}

void MenuPanelHost::keyPressEvent(QKeyEvent *event) {
    // A popup closes on Escape by itself; the floating panel is a window like any other, which
    // Escape would not close.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MenuPanelHost::hideEvent(QHideEvent *event) {
    wasActive_ = false;
    pointerInside_ = false;
    pointerMoved_ = false;
    ++waits_;
    QWidget::hideEvent(event);
    // A popup gives its last focused field the focus again when it opens, and the time field would
    // then take the wheel that passes over it. Each opening starts with nothing focused.
    if (QWidget *focused = focusWidget()) {
        focused->clearFocus();
    }
    model_.setHeldGlyph(std::nullopt);
    emit closed();
}

} // namespace pelimor
