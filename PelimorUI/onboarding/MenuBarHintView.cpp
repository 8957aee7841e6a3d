#include "PelimorUI/onboarding/MenuBarHintView.h"

#include "PelimorUI/kit/ContinuousCorners.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/PelimorLogo.h"
#include "PelimorUI/kit/SystemSymbol.h"
#include "PelimorUI/kit/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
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

QString MenuBarHintView::titleText(bool pointsUp) {
    return pointsUp ? QStringLiteral("Pelimor lives up here")
                    : QStringLiteral("Can't see Pelimor in your system tray?");
}

QString MenuBarHintView::bodyText(bool pointsUp) {
    return pointsUp ? QStringLiteral(
                          "Click the pomelix any time to turn on Manual or Agent mode, or open the full app.")
                    : QStringLiteral(
                          "On GNOME, tray icons show only with an AppIndicator extension turned on. On KDE "
                          "Plasma, look in the tray's hidden icons and set Pelimor to always shown. Opening "
                          "Pelimor again also brings up its settings.");
}

MenuBarHintView::MenuBarHintView(bool pointsUp, std::function<void()> dismiss, QWidget *parent)
    : QWidget(parent), pointsUp_(pointsUp) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(padding, padding + (pointsUp ? pointerHeight : 0), padding, padding);
    auto *bubble = new QWidget(this);
    bubble->setFixedWidth(bubbleWidth);
    outer->addWidget(bubble);

    auto *row = new QHBoxLayout(bubble);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    row->addWidget(new PelimorLogo(true, 28, bubble), 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *title = new QLabel(titleText(pointsUp), bubble);
    title->setFont(Fonts::system(13, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color: white"));
    // Wider UI fonts than the one it was measured with would otherwise cut the title off.
    title->setWordWrap(true);
    auto *body = new QLabel(bodyText(pointsUp), bubble);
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

QPoint MenuBarHintView::placement(const QRect &icon, const QSize &size, const QRect &screen) {
    constexpr int margin = 8;
    const int x = std::min(screen.right() + 1 - size.width() - margin,
                           std::max(screen.left() + margin, icon.center().x() - size.width() / 2));
    return {x, icon.bottom() + 1 + 4};
}

void MenuBarHintView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::tooltip.in(this));
    const QRectF all = QRectF(rect()).adjusted(padding, padding, -padding, -padding);
    QRectF bubble = all;
    if (pointsUp_) {
        const qreal mid = all.center().x();
        QPainterPath pointer;
        pointer.moveTo(mid, all.top());
        pointer.lineTo(mid + pointerWidth / 2.0, all.top() + pointerHeight);
        pointer.lineTo(mid - pointerWidth / 2.0, all.top() + pointerHeight);
        pointer.closeSubpath();
        p.drawPath(pointer);
        bubble.setTop(all.top() + pointerHeight);
    }
    p.drawPath(ContinuousCorners::path(bubble, bubbleRadius));
}

} // namespace pelimor
