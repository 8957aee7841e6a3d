#pragma once
// The Home tab's card of the newest activity-log entries: time, event and reason on one line each,
// newest first, with a sentence in their place while the log is empty.

// Qt 6.4's moc cannot parse the C++20 standard library headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "PelimorCore/ActivityEntry.h"
#endif
#include "PelimorUI/kit/Card.h"

#include <vector>

namespace pelimor {

class RecentActivityCard : public Card {
    Q_OBJECT
public:
    explicit RecentActivityCard(QWidget *parent = nullptr);

    static constexpr std::size_t shown = 6;
    static inline const QString emptyText =
        QStringLiteral("Nothing yet. Turn on a mode and Pelimor logs every wake and sleep here.");

    /// The last `shown` entries of a log kept oldest first, newest first.
    static std::vector<ActivityEntry> recent(const std::vector<ActivityEntry> &log);

    /// Shows the newest entries of `log` (oldest first).
    void setLog(const std::vector<ActivityEntry> &log);
    const std::vector<ActivityEntry> &entries() const { return entries_; }
    /// The time text of a row.
    static QString timeText(const ActivityEntry &entry);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal rowHeight() const;

    std::vector<ActivityEntry> entries_;
};

} // namespace pelimor
