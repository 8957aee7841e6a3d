/*
 * Builds and places the speech bubble that points at the tray icon. The static aim picks a screen
 * and a pointer direction from the icon's rectangle. placement turns those into a window frame and
 * a tip offset, and place applies them to a built bubble, storing the tip for painting.
 * fillOutline draws the one shape that both paintEvent and updateMask use, so a shaped window's
 * cut-out matches what is painted. The outer layout's margins leave room for the pointer on its
 * side. place sizes the window from sizeHint, so it needs the finished layout.
 */
#include "PelimorUI/onboarding/MenuBarHintView.h"

#include "PelimorUI/kit/ContinuousCorners.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/PelimorLogo.h"
#include "PelimorUI/kit/SystemSymbol.h"
#include "PelimorUI/kit/Theme.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace pelimor {

namespace {
// Room around the bubble inside the window on every side; the pointer's side gets pointerHeight
// more, and the outline is drawn inside this inset.
constexpr int padding = 6;
// Base width of the pointer triangle; half of it plus padding is the nearest the tip may come to
// either end of its side.
constexpr int pointerWidth = 16;
constexpr int pointerHeight = 8;
constexpr int bubbleWidth = 300;
constexpr qreal bubbleRadius = 12;
} // namespace

// With a pointer the title says where to look; without one it depends on inTray, so a user whose
// tray did not take the icon is asked rather than told.
QString MenuBarHintView::titleText(Pointer pointer, bool inTray) {
    switch (pointer) {
    case Pointer::up:
        return QStringLiteral("Pelimor lives up here");
    case Pointer::down:
        return QStringLiteral("Pelimor lives down here");
    case Pointer::left:
    case Pointer::right:
        return QStringLiteral("Pelimor lives over here");
    case Pointer::none:
        break;
    }
    return inTray ? QStringLiteral("Pelimor lives in your system tray")
                  : QStringLiteral("Can't see Pelimor in your system tray?");
}

QString MenuBarHintView::bodyText(Pointer pointer, bool inTray) {
    if (pointer != Pointer::none) {
        return QStringLiteral(
            "Click the pomelix any time to turn on Manual or Agent mode, or open the full app.");
    }
    if (inTray) {
        return QStringLiteral(
            "Look for the pomelix among the tray's icons, or the ones it keeps hidden. Click "
            "it any time to turn on Manual or Agent mode, or open the full app.");
    }
    return QStringLiteral("On GNOME, tray icons show only with an AppIndicator extension turned on. On KDE "
                          "Plasma, look in the tray's hidden icons and set Pelimor to always shown. Opening "
                          "Pelimor again also brings up its settings.");
}

// A pointer is only known when a tray placed the icon, so a pointer means inTray; the surface
// keeps Look's default, translucent.
MenuBarHintView::MenuBarHintView(Pointer pointer, std::function<void()> dismiss, QWidget *parent)
    : MenuBarHintView(Look{.pointer = pointer, .inTray = pointer != Pointer::none}, std::move(dismiss),
                      parent) {}

MenuBarHintView::MenuBarHintView(Look look, std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent), look_(look) {
    // Only the translucent surface asks for a see-through background; a shaped one is cut to the
    // outline by updateMask instead.
    if (look_.surface == Surface::translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    const Pointer pointer = look_.pointer;
    auto *outer = new QVBoxLayout(this);
    // Each margin is padding, plus pointerHeight on the side the pointer sticks out of, so the
    // bubble's contents stay clear of the triangle fillOutline draws there.
    outer->setContentsMargins(padding + (pointer == Pointer::left ? pointerHeight : 0),
                              padding + (pointer == Pointer::up ? pointerHeight : 0),
                              padding + (pointer == Pointer::right ? pointerHeight : 0),
                              padding + (pointer == Pointer::down ? pointerHeight : 0));
    auto *bubble = new QWidget(this);
    bubble->setFixedWidth(bubbleWidth);
    outer->addWidget(bubble);

    auto *row = new QHBoxLayout(bubble);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    row->addWidget(new PelimorLogo(true, 28, bubble), 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *title = new QLabel(titleText(pointer, look_.inTray), bubble);
    title->setFont(Fonts::system(13, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color: white"));
    // Wider UI fonts than the one it was measured with would otherwise cut the title off.
    title->setWordWrap(true);
    auto *body = new QLabel(bodyText(pointer, look_.inTray), bubble);
    body->setFont(Fonts::system(12));
    body->setWordWrap(true);
    body->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 204)"));
    texts->addWidget(title);
    texts->addWidget(body);
    row->addLayout(texts, 1);

    auto *close = new QToolButton(bubble);
    close->setAutoRaise(true);
    close->setAccessibleName(QStringLiteral("Dismiss"));
    close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    // The pixmap is made at the widget's pixel ratio so the mark stays sharp: at ratio 2 the 20 by
    // 20 icon is 40 by 40 real pixels, with the symbol in its middle 10 by 10.
    QPixmap mark(QSize(20, 20) * devicePixelRatioF());
    mark.setDevicePixelRatio(devicePixelRatioF());
    mark.fill(Qt::transparent);
    {
        QPainter p(&mark);
        SystemSymbol::paint(p, u"xmark", QRectF(5, 5, 10, 10), QColor(255, 255, 255, 178), QFont::Bold);
    }
    close->setIcon(QIcon(mark));
    close->setIconSize(QSize(20, 20));
    // The callback moves into the lambda; an empty one leaves the button doing nothing.
    connect(close, &QToolButton::clicked, this, [dismiss = std::move(dismiss)] {
        if (dismiss) {
            dismiss();
        }
    });
    row->addWidget(close, 0, Qt::AlignTop);
}

MenuBarHintView::Aim MenuBarHintView::aim(const QRect &icon, const std::vector<QRect> &screens) {
    // The fallback result: no pointer, an empty anchor, and the first screen, or an assumed 1280
    // by 800 one when the list is empty.
    Aim aim{Pointer::none, screens.empty() ? QRect(0, 0, 1280, 800) : screens.front(), QRect()};
    if (icon.isEmpty()) {
        return aim;
    }
    // The screen holding the icon's centre wins; failing that, the first screen it overlaps at
    // all, as for an icon straddling two screens.
    auto holding = std::find_if(screens.begin(), screens.end(),
                                [&](const QRect &screen) { return screen.contains(icon.center()); });
    if (holding == screens.end()) {
        holding = std::find_if(screens.begin(), screens.end(),
                               [&](const QRect &screen) { return screen.intersects(icon); });
    }
    if (holding == screens.end()) {
        return aim;
    }
    aim.screen = *holding;
    aim.anchor = icon;
    // A tray in the upper half of the screen runs along its top: the bubble hangs under the icon.
    // One in the lower half runs along the bottom, and a bubble under it would be off the screen.
    aim.pointer = icon.center().y() < aim.screen.center().y() ? Pointer::up : Pointer::down;
    return aim;
}

MenuBarHintView::Aim MenuBarHintView::aim(const QRect &icon) {
    // The primary screen goes first so that it is the fallback when the icon lies on no screen;
    // the loop then adds every other screen.
    std::vector<QRect> screens;
    if (const QScreen *primary = QGuiApplication::primaryScreen()) {
        screens.push_back(primary->geometry());
    }
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen()) {
            screens.push_back(screen->geometry());
        }
    }
    return aim(icon, screens);
}

MenuBarHintView::Placement MenuBarHintView::placement(Pointer pointer, const QRect &anchor, QSize size,
                                                      const QRect &screen) {
    constexpr int margin = 8;
    constexpr int gap = 4;
    // Without a pointer the anchor is ignored and the tip is the middle of the width.
    if (pointer == Pointer::none) {
        QRect centred(QPoint(), size);
        centred.moveCenter(screen.center());
        return {centred, size.width() / 2};
    }
    // Centred on the place along the edge, kept `margin` inside the screen's ends and whole on it.
    const auto along = [](int centre, int length, int first, int end) {
        return std::max(first,
                        std::min(end - length - margin, std::max(first + margin, centre - length / 2)));
    };
    // Keeps the start at `at`, slid back so the bubble ends by `end`, but never before first.
    const auto within = [](int at, int length, int first, int end) {
        return std::max(first, std::min(at, end - length));
    };
    // The pointer follows the place along the bubble, as far as the bubble's sides: an icon in the
    // tray's last place by the screen's corner lies beyond the bubble kept 8 pixels inside it.
    const int inset = padding + pointerWidth / 2;
    const bool vertical = pointer == Pointer::up || pointer == Pointer::down;
    int x = 0;
    int y = 0;
    if (vertical) {
        // right() of a QRect is its last pixel, so end is one past it. Example: a 1920 wide
        // screen, an icon at x 1900 to 1919, a 312 wide bubble: centre 1909 less 156 is 1753,
        // capped at 1920 minus 312 minus 8, so x is 1600.
        x = along(anchor.center().x(), size.width(), screen.left(), screen.right() + 1);
        y = within(pointer == Pointer::up ? anchor.bottom() + 1 + gap : anchor.top() - gap - size.height(),
                   size.height(), screen.top(), screen.bottom() + 1);
    } else {
        x = within(pointer == Pointer::left ? anchor.right() + 1 + gap : anchor.left() - gap - size.width(),
                   size.width(), screen.left(), screen.right() + 1);
        y = along(anchor.center().y(), size.height(), screen.top(), screen.bottom() + 1);
    }
    const int length = vertical ? size.width() : size.height();
    // reach is where the anchor's centre falls along the bubble, measured from its start.
    const int reach = vertical ? anchor.center().x() - x : anchor.center().y() - y;
    // Clamped so the whole triangle stays over the bubble: in the example reach is 309 and the tip
    // stops at 312 minus 14, 298. The inner max keeps the range valid for a bubble shorter than
    // two insets.
    const int tip = std::clamp(reach, inset, std::max(inset, length - inset));
    return {QRect(QPoint(x, y), size), tip};
}

void MenuBarHintView::place(const QRect &anchor, const QRect &screen) {
    // adjustSize first so sizeHint reflects the laid-out texts.
    adjustSize();
    const Placement where = placement(look_.pointer, anchor, sizeHint(), screen);
    setGeometry(where.frame);
    tip_ = where.tip;
    // The mask is redone here as well as in resizeEvent, because a new tip at an unchanged size
    // brings no resize event.
    updateMask();
    update();
}

// tip_ stays -1 until place stores one; until then the tip is the middle of the pointer's side.
int MenuBarHintView::tip() const {
    if (tip_ >= 0) {
        return tip_;
    }
    return look_.pointer == Pointer::left || look_.pointer == Pointer::right ? height() / 2 : width() / 2;
}

void MenuBarHintView::fillOutline(QPainter &p) const {
    // The outline sits inside the padding; the pointer's side of the bubble gives up pointerHeight
    // to the triangle, whose tip lies on that inset edge.
    const QRectF all = QRectF(rect()).adjusted(padding, padding, -padding, -padding);
    QRectF bubble = all;
    const qreal mid = tip();
    const qreal half = pointerWidth / 2.0;
    QPolygonF pointer;
    switch (look_.pointer) {
    case Pointer::up:
        pointer << QPointF(mid, all.top()) << QPointF(mid + half, all.top() + pointerHeight)
                << QPointF(mid - half, all.top() + pointerHeight);
        bubble.setTop(all.top() + pointerHeight);
        break;
    case Pointer::down:
        pointer << QPointF(mid, all.bottom()) << QPointF(mid - half, all.bottom() - pointerHeight)
                << QPointF(mid + half, all.bottom() - pointerHeight);
        bubble.setBottom(all.bottom() - pointerHeight);
        break;
    case Pointer::left:
        pointer << QPointF(all.left(), mid) << QPointF(all.left() + pointerHeight, mid - half)
                << QPointF(all.left() + pointerHeight, mid + half);
        bubble.setLeft(all.left() + pointerHeight);
        break;
    case Pointer::right:
        pointer << QPointF(all.right(), mid) << QPointF(all.right() - pointerHeight, mid + half)
                << QPointF(all.right() - pointerHeight, mid - half);
        bubble.setRight(all.right() - pointerHeight);
        break;
    case Pointer::none:
        break;
    }
    p.drawPolygon(pointer);
    p.drawPath(ContinuousCorners::path(bubble, bubbleRadius));
    // A pointer that reaches into a rounded corner takes that corner square, so that it meets the
    // bubble along its whole base.
    if (look_.pointer == Pointer::none) {
        return;
    }
    // A rounded corner spans twice the radius, 24 pixels; the test reach is 1.5 radii plus half
    // the pointer, 26. In the example the tip at 298 on a bubble ending at 306 passes 280, so a
    // square from 282 to 306 fills the corner under the pointer's base, 290 to 306.
    const qreal corner = 2 * bubbleRadius;
    const qreal reach = bubbleRadius * 1.5 + half;
    if (look_.pointer == Pointer::up || look_.pointer == Pointer::down) {
        const qreal y = look_.pointer == Pointer::up ? bubble.top() : bubble.bottom() - corner;
        if (mid > bubble.right() - reach) {
            p.drawRect(QRectF(bubble.right() - corner, y, corner, corner));
        } else if (mid < bubble.left() + reach) {
            p.drawRect(QRectF(bubble.left(), y, corner, corner));
        }
    } else {
        const qreal x = look_.pointer == Pointer::left ? bubble.left() : bubble.right() - corner;
        if (mid > bubble.bottom() - reach) {
            p.drawRect(QRectF(x, bubble.bottom() - corner, corner, corner));
        } else if (mid < bubble.top() + reach) {
            p.drawRect(QRectF(x, bubble.top(), corner, corner));
        }
    }
}

void MenuBarHintView::updateMask() {
    // Only a shaped window gets a mask, and not before it has a size.
    if (look_.surface != Surface::shaped || size().isEmpty()) {
        return;
    }
    QBitmap outline(size());
    // color0 pixels fall outside the mask and the color1 brush marks the ones kept, so only the
    // bubble and pointer stay visible.
    outline.fill(Qt::color0);
    {
        QPainter p(&outline);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::color1);
        fillOutline(p);
    }
    setMask(outline);
}

void MenuBarHintView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    updateMask();
}

void MenuBarHintView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // A shaped window shows exactly the pixels its outline covers: drawn without softened edges, the
    // bubble fills them whole and leaves no half-blended rim of the window's own background.
    p.setRenderHint(QPainter::Antialiasing, look_.surface == Surface::translucent);
    p.setPen(Qt::NoPen);
    // Both surfaces fill the same outline in the theme's tooltip colour.
    p.setBrush(Theme::tooltip.in(this));
    fillOutline(p);
}

} // namespace pelimor
