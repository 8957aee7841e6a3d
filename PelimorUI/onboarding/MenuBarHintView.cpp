#include "PelimorUI/onboarding/MenuBarHintView.h"

#include "PelimorUI/kit/ContinuousCorners.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/PelimorLogo.h"
#include "PelimorUI/kit/SystemSymbol.h"
#include "PelimorUI/kit/Theme.h"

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
constexpr int padding = 6;
constexpr int pointerWidth = 16;
constexpr int pointerHeight = 8;
constexpr int bubbleWidth = 300;
constexpr qreal bubbleRadius = 12;
} // namespace

QString MenuBarHintView::titleText(Pointer pointer) {
    switch (pointer) {
    case Pointer::up:
        return QStringLiteral("Pelimor lives up here");
    case Pointer::down:
        return QStringLiteral("Pelimor lives down here");
    case Pointer::none:
        break;
    }
    return QStringLiteral("Can't see Pelimor in your system tray?");
}

QString MenuBarHintView::bodyText(Pointer pointer) {
    return pointer != Pointer::none
               ? QStringLiteral(
                     "Click the pomelix any time to turn on Manual or Agent mode, or open the full app.")
               : QStringLiteral(
                     "On GNOME, tray icons show only with an AppIndicator extension turned on. On KDE "
                     "Plasma, look in the tray's hidden icons and set Pelimor to always shown. Opening "
                     "Pelimor again also brings up its settings.");
}

MenuBarHintView::MenuBarHintView(Pointer pointer, std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent), pointer_(pointer) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(padding, padding + (pointer == Pointer::up ? pointerHeight : 0), padding,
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
    auto *title = new QLabel(titleText(pointer), bubble);
    title->setFont(Fonts::system(13, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color: white"));
    // Wider UI fonts than the one it was measured with would otherwise cut the title off.
    title->setWordWrap(true);
    auto *body = new QLabel(bodyText(pointer), bubble);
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
    QPixmap mark(QSize(20, 20) * devicePixelRatioF());
    mark.setDevicePixelRatio(devicePixelRatioF());
    mark.fill(Qt::transparent);
    {
        QPainter p(&mark);
        SystemSymbol::paint(p, u"xmark", QRectF(5, 5, 10, 10), QColor(255, 255, 255, 178), QFont::Bold);
    }
    close->setIcon(QIcon(mark));
    close->setIconSize(QSize(20, 20));
    connect(close, &QToolButton::clicked, this, [dismiss = std::move(dismiss)] {
        if (dismiss) {
            dismiss();
        }
    });
    row->addWidget(close, 0, Qt::AlignTop);
}

MenuBarHintView::Aim MenuBarHintView::aim(const QRect &icon, const std::vector<QRect> &screens) {
    Aim aim{Pointer::none, screens.empty() ? QRect(0, 0, 1280, 800) : screens.front()};
    if (icon.isEmpty()) {
        return aim;
    }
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
    // A tray in the upper half of the screen runs along its top: the bubble hangs under the icon.
    // One in the lower half runs along the bottom, and a bubble under it would be off the screen.
    aim.pointer = icon.center().y() < aim.screen.center().y() ? Pointer::up : Pointer::down;
    return aim;
}

MenuBarHintView::Aim MenuBarHintView::aim(const QRect &icon) {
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

MenuBarHintView::Placement MenuBarHintView::placement(Pointer pointer, const QRect &icon, QSize size,
                                                      const QRect &screen) {
    constexpr int margin = 8;
    constexpr int gap = 4;
    if (pointer == Pointer::none) {
        QRect centred(QPoint(), size);
        centred.moveCenter(screen.center());
        return {centred, size.width() / 2};
    }
    const int x = std::max(screen.left(),
                           std::min(screen.right() + 1 - size.width() - margin,
                                    std::max(screen.left() + margin, icon.center().x() - size.width() / 2)));
    int y = pointer == Pointer::up ? icon.bottom() + 1 + gap : icon.top() - gap - size.height();
    y = std::max(screen.top(), std::min(y, screen.bottom() + 1 - size.height()));
    // The pointer follows the icon along the bubble, as far as the bubble's sides: an icon in the
    // tray's last place by the screen's corner lies beyond the bubble kept 8 pixels inside it.
    const int inset = padding + pointerWidth / 2;
    const int tip = std::clamp(icon.center().x() - x, inset, std::max(inset, size.width() - inset));
    return {QRect(QPoint(x, y), size), tip};
}

void MenuBarHintView::place(const QRect &icon, const QRect &screen) {
    adjustSize();
    const Placement where = placement(pointer_, icon, sizeHint(), screen);
    setGeometry(where.frame);
    tip_ = where.tip;
    update();
}

int MenuBarHintView::tip() const {
    return tip_ >= 0 ? tip_ : width() / 2;
}

void MenuBarHintView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::tooltip.in(this));
    const QRectF all = QRectF(rect()).adjusted(padding, padding, -padding, -padding);
    QRectF bubble = all;
    const qreal mid = tip();
    QPainterPath pointer;
    if (pointer_ == Pointer::up) {
        pointer.moveTo(mid, all.top());
        pointer.lineTo(mid + pointerWidth / 2.0, all.top() + pointerHeight);
        pointer.lineTo(mid - pointerWidth / 2.0, all.top() + pointerHeight);
        pointer.closeSubpath();
        bubble.setTop(all.top() + pointerHeight);
    } else if (pointer_ == Pointer::down) {
        pointer.moveTo(mid, all.bottom());
        pointer.lineTo(mid - pointerWidth / 2.0, all.bottom() - pointerHeight);
        pointer.lineTo(mid + pointerWidth / 2.0, all.bottom() - pointerHeight);
        pointer.closeSubpath();
        bubble.setBottom(all.bottom() - pointerHeight);
    }
    p.drawPath(pointer);
    p.drawPath(ContinuousCorners::path(bubble, bubbleRadius));
    // A pointer that reaches into a rounded corner takes that corner square, so that it meets the
    // bubble along its whole base.
    if (pointer_ != Pointer::none) {
        const qreal corner = 2 * bubbleRadius;
        const qreal reach = bubbleRadius * 1.5 + pointerWidth / 2.0;
        const qreal y = pointer_ == Pointer::up ? bubble.top() : bubble.bottom() - corner;
        if (mid > bubble.right() - reach) {
            p.drawRect(QRectF(bubble.right() - corner, y, corner, corner));
        } else if (mid < bubble.left() + reach) {
            p.drawRect(QRectF(bubble.left(), y, corner, corner));
        }
    }
}

} // namespace pelimor
