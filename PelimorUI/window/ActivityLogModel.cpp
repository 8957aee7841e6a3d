/*
 * Keeps a filtered, newest-first copy of the activity log for a list view: `show` rebuilds the
 * copy inside a model reset, and `data` hands each row out either as display text or as a pointer
 * to the stored entry for the delegate.
 */
#include "PelimorUI/window/ActivityLogModel.h"

namespace pelimor {

ActivityLogModel::ActivityLogModel(QObject *parent) : QAbstractListModel(parent) {}

std::vector<ActivityEntry> ActivityLogModel::entries(const std::vector<ActivityEntry> &log,
                                                     ActivityFilter filter) {
    std::vector<ActivityEntry> kept;
    kept.reserve(log.size());
    // Walking the log backwards turns its oldest-first order into newest first; reserving the
    // log's full size means one allocation even when the filter keeps everything.
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
        if (includes(filter, it->kind)) {
            kept.push_back(*it);
        }
    }
    return kept;
}

void ActivityLogModel::show(const std::vector<ActivityEntry> &log, ActivityFilter filter) {
    // The reset brackets the swap so views drop every index into the old rows before they are
    // replaced.
    beginResetModel();
    rows_ = entries(log, filter);
    endResetModel();
}

int ActivityLogModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ActivityLogModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) {
        return {};
    }
    const ActivityEntry &entry = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case entryRole:
        // The pointer aims into `rows_`, so it holds only until the next `show` replaces the
        // vector.
        return QVariant::fromValue(static_cast<const void *>(&entry));
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QString::fromUtf8(std::string(label(entry.kind))) + QStringLiteral(": ") +
               QString::fromStdString(entry.reason);
    default:
        return {};
    }
}

} // namespace pelimor
