#pragma once
// The Activity tab's rows as a list model: the log's entries that pass the filter, newest first. The
// delegate paints each row from its entry, so a full log costs one vector, not a widget per entry.

// Qt 6.4's moc cannot parse the C++20 standard library headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "PelimorCore/ActivityEntry.h"
#include "PelimorUI/window/ActivityFilter.h"
#endif

#include <QAbstractListModel>
#include <vector>

namespace pelimor {

class ActivityLogModel : public QAbstractListModel {
    Q_OBJECT
public:
    /// The row's `ActivityEntry`, as a pointer valid until the next change of the model.
    static constexpr int entryRole = Qt::UserRole + 1;

    explicit ActivityLogModel(QObject *parent = nullptr);

    /// The entries of `log` (oldest first) that `filter` admits, newest first, none left out.
    static std::vector<ActivityEntry> entries(const std::vector<ActivityEntry> &log, ActivityFilter filter);

    void show(const std::vector<ActivityEntry> &log, ActivityFilter filter);
    const std::vector<ActivityEntry> &shown() const { return rows_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<ActivityEntry> rows_;
};

} // namespace pelimor
