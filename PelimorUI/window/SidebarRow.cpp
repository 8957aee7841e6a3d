#include "PelimorUI/window/SidebarRow.h"

#include "PelimorUI/kit/ContinuousCorners.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/KitAccessibility.h"
#include "PelimorUI/kit/SystemSymbol.h"
#include "PelimorUI/kit/Theme.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace pelimor {

namespace {
constexpr qreal labelInset = 8;
constexpr qreal spacing = 8;
constexpr qreal symbolSlot = 16;
constexpr qreal titleSize = 13;
/// The attention dot: the palette's amber, which has no named colour of its own.
constexpr Color badgeAmber{0xB5651D, 0xE39A55};
} // namespace

SidebarRow::SidebarRow(SettingsTab tab, bool selected, bool badge, std::function<void()> action,
                       QWidget *parent)
    : QAbstractButton(parent), tab_(tab), selected_(selected), badge_(badge) {
    const QString title = QString::fromUtf8(std::string(pelimor::title(tab)));
    setText(title);
    setAccessibleName(title);
    // Checked is how the selected row reaches assistive technologies; a click never toggles it.
    setCheckable(true);
    setChecked(selected);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    KitAccessibility::setRole(this, QAccessible::PageTab);
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
}

void SidebarRow::focusInEvent(QFocusEvent *event) {
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        keyboardFocus_ = true;
        break;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        // The focus coming back to where it was: shown as it was shown before.
        break;
    default:
        keyboardFocus_ = false;
        break;
    }
    QAbstractButton::focusInEvent(event);
}

void SidebarRow::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && !hasFocus()) {
        // The chosen row takes the focus: the ring never stays on a row no longer chosen, and a tab
        // page replaced under a focused control leaves the focus here, not wherever the chain went
        // next. The ring comes along when the row that had the focus showed it: the keyboard was in use.
        const auto *from = qobject_cast<const SidebarRow *>(QApplication::focusWidget());
        takeFocus(from != nullptr && from->ringShown());
    }
    QAbstractButton::mousePressEvent(event);
}

void SidebarRow::takeFocus(bool ring) {
    setFocus(Qt::OtherFocusReason);
    keyboardFocus_ = ring;
    update();
}

void SidebarRow::keyPressEvent(QKeyEvent *event) {
    if (!keyboardFocus_) {
        keyboardFocus_ = true;
        update();
    }
    QAbstractButton::keyPressEvent(event);
}

QString SidebarRow::symbolName(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::home:
        return QStringLiteral("house");
    case SettingsTab::agents:
        return QStringLiteral("terminal");
    case SettingsTab::activity:
        return QStringLiteral("list.bullet");
    case SettingsTab::lidClosed:
        return QStringLiteral("laptopcomputer");
    case SettingsTab::general:
        return QStringLiteral("gearshape");
    }
    return {};
}

void SidebarRow::setSelected(bool selected) {
    if (selected_ == selected) {
        return;
    }
    selected_ = selected;
    setChecked(selected);
    update();
}

void SidebarRow::setBadge(bool badge) {
    if (badge_ == badge) {
        return;
    }
    badge_ = badge;
    update();
}

void SidebarRow::nextCheckState() {
    // The controller's tab decides which row is selected, not the click.
}

QSize SidebarRow::sizeHint() const {
    return {170, rowHeight};
}

void SidebarRow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    if (selected_) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::sidebarSelection.in(this));
        p.drawPath(ContinuousCorners::path(box, cornerRadius));
    }
    qreal x = labelInset;
    const QRectF symbolBox(x, (box.height() - symbolSlot) / 2, symbolSlot, symbolSlot);
    SystemSymbol::paint(p, symbolName(tab_),
                        symbolBox.adjusted(1.5, 1.5, -1.5, -1.5) /* a 13 symbol in its 16 slot */,
                        Theme::sidebarIcon.in(this));
    x += symbolSlot + spacing;
    const qreal badgeRoom = badge_ ? badgeDiameter + spacing : 0;
    p.setFont(Fonts::system(titleSize, selected_ ? QFont::DemiBold : QFont::Normal));
    p.setPen(Theme::ink.in(this));
    p.drawText(QRectF(x, 0, box.width() - x - labelInset - badgeRoom, box.height()),
               Qt::AlignLeft | Qt::AlignVCenter, text());
    if (badge_) {
        p.setPen(Qt::NoPen);
        p.setBrush(badgeAmber.in(this));
        p.drawEllipse(QRectF(box.width() - labelInset - badgeDiameter, (box.height() - badgeDiameter) / 2,
                             badgeDiameter, badgeDiameter));
    }
    if (ringShown()) {
        // The keyboard's place shows as the kit's other controls show it: an accent ring on the
        // row's own rounded edge, inside the widget so nothing clips it.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Theme::focusRing(this), 2));
        p.drawPath(ContinuousCorners::path(box.adjusted(1, 1, -1, -1), cornerRadius - 1));
    }
}

} // namespace pelimor
