#pragma once
// Paints one row of the Activity tab's table: time, event, reason, battery, power and lid in their
// columns. The reason column takes the width the others leave; hovering it shows the whole reason.

// Qt 6.4's moc cannot parse the C++20 standard library headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "PelimorCore/ActivityEntry.h"
#endif

#include <QStyledItemDelegate>
#include <array>
#include <functional>
#include <vector>

namespace pelimor {

class ActivityEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    /// The label of an entry's date.
    using When = std::function<QString(Date)>;

    explicit ActivityEntryDelegate(When when, QObject *parent = nullptr);

    static constexpr int rowHeight = 24;
    /// Room on either side of a cell's text.
    static constexpr qreal cellPadding = 5;
    static constexpr qreal timeColumnWidth = 100;

    enum Column { time, event, reason, battery, power, lid };
    static constexpr std::array<const char *, 6> titles = {"Time",    "Event", "Reason",
                                                           "Battery", "Power", "Lid"};
    /// Where each column lies across a row `width` wide: the fixed ones at their widths (the time at
    /// `timeWidth`, the event as wide as its longest label), the reason the rest: at least 160 where
    /// the row has room for that. In a narrower row the event gives up what the labels shown leave
    /// unused (down to `eventNeed`, when given), then the reason gives way down to 60, so the last
    /// columns stay in sight.
    static std::array<std::pair<qreal, qreal>, 6> columns(qreal width, qreal timeWidth = timeColumnWidth,
                                                          qreal eventNeed = 0);
    /// The columns across a row `width` wide, as this delegate paints them.
    std::array<std::pair<qreal, qreal>, 6> columnsAcross(qreal width) const {
        return columns(width, timeWidth_, eventNeed_);
    }
    /// The event column's width for `entries`: their widest label and the title, with the cell's room.
    static qreal eventNeed(const std::vector<ActivityEntry> &entries);
    void setEventNeed(qreal need) { eventNeed_ = need; }
    qreal eventNeed() const { return eventNeed_; }
    /// The time column's width for the labels `when` gives: 100, or as wide as the longest label
    /// needs (a 12-hour clock after "Yesterday " does not fit in 100).
    static qreal timeWidth(const QStringList &longestLabels);
    void setTimeWidth(qreal width) { timeWidth_ = width; }
    qreal timeWidth() const { return timeWidth_; }

    /// Whether `text` in `column` needs more than a cell `width` wide leaves it (it is drawn with an
    /// ellipsis and shown whole in its tooltip).
    static bool cut(std::size_t column, const QString &text, qreal width);

    /// The texts of an entry's cells, the time from `when`.
    static std::array<QString, 6> cells(const ActivityEntry &entry, const When &when);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    When when_;
    qreal timeWidth_ = timeColumnWidth;
    qreal eventNeed_ = 0;
};

} // namespace pelimor
