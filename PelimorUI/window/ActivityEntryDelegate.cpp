#include "PelimorUI/window/ActivityEntryDelegate.h"

#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/window/ActivityLogModel.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace pelimor {

namespace {
constexpr std::array<qreal, 6> fixedWidths = {100, 150, 0, 56, 60, 48};
constexpr qreal reasonMinimum = 160;
/// What the reason keeps when the window is too narrow for its minimum beside the other columns:
/// a few words and the ellipsis, the whole of it in the tooltip.
constexpr qreal reasonFloor = 60;

constexpr ActivityEntry::Kind everyKind[] = {
    ActivityEntry::Kind::keptAwake,   ActivityEntry::Kind::stillAwake,    ActivityEntry::Kind::allowedSleep,
    ActivityEntry::Kind::safetyStop,  ActivityEntry::Kind::lidModeOn,     ActivityEntry::Kind::lidModeOff,
    ActivityEntry::Kind::forcedSleep, ActivityEntry::Kind::macSlept,      ActivityEntry::Kind::macWoke,
    ActivityEntry::Kind::modeChanged, ActivityEntry::Kind::wakeScheduled, ActivityEntry::Kind::lidSummary,
    ActivityEntry::Kind::lidClosed,
};

/// The widths of the columns that hold one of a few known words (an event's label, a percent,
/// power, lid): their set width, or wider where the UI font needs more room for the longest word
/// and the title than the table was drawn for. Measured again when the UI font changes.
const std::array<qreal, 6> &shortColumnWidths() {
    static QString measuredFor;
    static std::array<qreal, 6> result = fixedWidths;
    const QFont font = Fonts::system(12);
    if (font.key() == measuredFor) {
        return result;
    }
    measuredFor = font.key();
    result = fixedWidths;
    const QFontMetricsF cell(font);
    const QFontMetricsF bold(Fonts::system(12, QFont::DemiBold));
    const QFontMetricsF title(Fonts::system(11, QFont::DemiBold));
    const auto fit = [&](std::size_t column, const QFontMetricsF &metrics, const QStringList &words) {
        qreal widest = title.horizontalAdvance(QString::fromUtf8(ActivityEntryDelegate::titles[column]));
        for (const QString &word : words) {
            widest = std::max(widest, metrics.horizontalAdvance(word));
        }
        result[column] = std::max(result[column], std::ceil(widest + 2 * ActivityEntryDelegate::cellPadding));
    };
    QStringList labels;
    for (const ActivityEntry::Kind kind : everyKind) {
        labels << QString::fromUtf8(std::string(label(kind)));
    }
    fit(ActivityEntryDelegate::event, bold, labels);
    fit(ActivityEntryDelegate::battery, cell, {QStringLiteral("100%")});
    fit(ActivityEntryDelegate::power, cell, {QStringLiteral("Power"), QStringLiteral("Battery")});
    fit(ActivityEntryDelegate::lid, cell, {QStringLiteral("Closed"), QStringLiteral("Open")});
    return result;
}

const ActivityEntry *entryOf(const QModelIndex &index) {
    return static_cast<const ActivityEntry *>(index.data(ActivityLogModel::entryRole).value<const void *>());
}
} // namespace

ActivityEntryDelegate::ActivityEntryDelegate(When when, QObject *parent)
    : QStyledItemDelegate(parent), when_(std::move(when)) {}

std::array<std::pair<qreal, qreal>, 6> ActivityEntryDelegate::columns(qreal width, qreal timeWidth,
                                                                      qreal eventNeed) {
    std::array<qreal, 6> widths = shortColumnWidths();
    widths[time] = timeWidth;
    qreal fixed = 0;
    for (const qreal w : widths) {
        fixed += w;
    }
    // The event column is as wide as the longest label of any kind; in a row too narrow for the
    // reason's minimum, the room the labels shown leave unused goes to the reason.
    if (eventNeed > 0 && fixed + reasonMinimum > width) {
        const qreal spare = std::max(widths[event] - eventNeed, 0.0);
        const qreal given = std::min(spare, fixed + reasonMinimum - width);
        widths[event] -= given;
        fixed -= given;
    }
    // The reason takes what the others leave, at least its minimum where the row has room for it;
    // in a narrower window it gives way rather than push the last columns out of sight.
    const qreal reasonWidth =
        fixed + reasonMinimum <= width ? width - fixed : std::max(width - fixed, reasonFloor);
    std::array<std::pair<qreal, qreal>, 6> result{};
    qreal x = 0;
    for (std::size_t i = 0; i < result.size(); ++i) {
        const qreal w = i == reason ? reasonWidth : widths[i];
        result[i] = {x, w};
        x += w;
    }
    return result;
}

qreal ActivityEntryDelegate::eventNeed(const std::vector<ActivityEntry> &entries) {
    const QFontMetricsF bold(Fonts::system(12, QFont::DemiBold));
    const QFontMetricsF title(Fonts::system(11, QFont::DemiBold));
    qreal widest = title.horizontalAdvance(QString::fromUtf8(titles[event]));
    // A label is the same for every entry of a kind: each kind is measured once.
    std::array<bool, std::size(everyKind)> measured{};
    for (const ActivityEntry &entry : entries) {
        const auto at = std::find(std::begin(everyKind), std::end(everyKind), entry.kind);
        const auto i = static_cast<std::size_t>(at - std::begin(everyKind));
        if (at == std::end(everyKind) || measured[i]) {
            continue;
        }
        measured[i] = true;
        widest = std::max(widest, bold.horizontalAdvance(QString::fromUtf8(std::string(label(entry.kind)))));
    }
    return std::ceil(widest + 2 * cellPadding);
}

qreal ActivityEntryDelegate::timeWidth(const QStringList &longestLabels) {
    qreal widest = 0;
    for (const QString &label : longestLabels) {
        widest = std::max(widest, Fonts::tabularWidth(Fonts::system(12), label));
    }
    return std::max(timeColumnWidth, std::ceil(widest + 2 * cellPadding));
}

std::array<QString, 6> ActivityEntryDelegate::cells(const ActivityEntry &entry, const When &when) {
    return {
        when ? when(entry.date) : QString(),
        QString::fromUtf8(std::string(label(entry.kind))),
        QString::fromStdString(entry.reason),
        entry.battery ? QString::number(*entry.battery) + QLatin1Char('%') : QStringLiteral("\u2013"),
        entry.onAC ? QStringLiteral("Power") : QStringLiteral("Battery"),
        entry.lidClosed ? QStringLiteral("Closed") : QStringLiteral("Open"),
    };
}

void ActivityEntryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const {
    const ActivityEntry *entry = entryOf(index);
    if (entry == nullptr) {
        return;
    }
    const QWidget *widget = option.widget;
    painter->save();
    painter->setRenderHint(QPainter::TextAntialiasing);
    // Every other row on a faint band, so a line can be followed across the columns.
    if (index.row() % 2 == 1) {
        painter->fillRect(option.rect, Theme::tile.in(widget));
    }
    const std::array<QString, 6> texts = cells(*entry, when_);
    const auto cols = columnsAcross(option.rect.width());
    const QFont regular = Fonts::system(12);
    const QFont semibold = Fonts::system(12, QFont::DemiBold);
    const QFontMetricsF metrics(regular);
    const qreal baseline =
        option.rect.top() + (option.rect.height() - metrics.height()) / 2 + metrics.ascent();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const qreal x = option.rect.left() + cols[i].first + cellPadding;
        const qreal room = cols[i].second - 2 * cellPadding;
        if (room <= 0) {
            continue;
        }
        switch (i) {
        case time:
        case battery:
            painter->setFont(regular);
            painter->setPen((i == time ? Theme::secondary : Theme::ink).in(widget));
            Fonts::drawTabular(*painter, QPointF(x, baseline), texts[i]);
            break;
        case event:
            painter->setFont(semibold);
            painter->setPen(
                (entry->kind == ActivityEntry::Kind::safetyStop ? Theme::danger : Theme::ink).in(widget));
            painter->drawText(QPointF(x, baseline),
                              QFontMetricsF(semibold).elidedText(texts[i], Qt::ElideRight, room));
            break;
        default:
            painter->setFont(regular);
            painter->setPen(Theme::ink.in(widget));
            painter->drawText(QPointF(x, baseline), metrics.elidedText(texts[i], Qt::ElideRight, room));
            break;
        }
    }
    painter->restore();
}

QSize ActivityEntryDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const {
    return {option.rect.width(), rowHeight};
}

bool ActivityEntryDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                      const QStyleOptionViewItem &option, const QModelIndex &index) {
    if (event == nullptr || event->type() != QEvent::ToolTip) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const ActivityEntry *entry = entryOf(index);
    const auto cols = columnsAcross(option.rect.width());
    const qreal x = event->pos().x() - option.rect.left();
    if (entry != nullptr) {
        const std::array<QString, 6> texts = cells(*entry, when_);
        for (std::size_t i = 0; i < cols.size(); ++i) {
            if (x < cols[i].first || x >= cols[i].first + cols[i].second) {
                continue;
            }
            // The reason always, any other cell when its text does not fit whole.
            if (i == reason || cut(i, texts[i], cols[i].second)) {
                QToolTip::showText(event->globalPos(), texts[i], view);
                return true;
            }
        }
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

bool ActivityEntryDelegate::cut(std::size_t column, const QString &text, qreal width) {
    const qreal room = width - 2 * cellPadding;
    const QFont font = Fonts::system(12, column == event ? QFont::DemiBold : QFont::Normal);
    const qreal needed = column == time || column == battery ? Fonts::tabularWidth(font, text)
                                                             : QFontMetricsF(font).horizontalAdvance(text);
    return needed > room + 0.01;
}

} // namespace pelimor
