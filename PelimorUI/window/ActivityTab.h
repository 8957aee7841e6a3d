#pragma once
// The Activity tab: the activity log as a table, newest first, narrowed by a filter to one kind of
// event, with buttons to export the log as text and to clear it. Clearing asks first, in place of
// the buttons; only the confirmation empties the log, on disk too.
//
// The table is a list view over `ActivityLogModel` painted by `ActivityEntryDelegate`: a full log of
// 1,000 entries builds no widget per entry.

// Qt 6.4's moc cannot parse the C++20 standard library headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "PelimorCore/ActivityEntry.h"
#include "PelimorUI/window/ActivityFilter.h"

#include <array>
#include <utility>
#endif

#include <QWidget>

class QListView;

namespace pelimor {

class AppModel;
class ActivityEntryDelegate;
class ActivityLogModel;
class ActivityFilterBar;
class ActivityTimeText;
class PillButton;
class ThemedText;

class ActivityTab : public QWidget {
    Q_OBJECT
public:
    ActivityTab(AppModel &model, QWidget *parent = nullptr);

    using Filter = ActivityFilter;

    static inline const QString noteText = QStringLiteral(
        "Keeps the last 1,000 events. Export saves a plain-text log you can attach to a support email.");

    Filter filter() const { return filter_; }
    void setFilter(Filter filter);
    /// The entries shown, newest first.
    const std::vector<ActivityEntry> &entries() const;
    /// The time label of a date, as of the controller's clock in the user's calendar.
    QString when(Date date) const;

    /// Asks whether to clear the log; `confirmClear` or `cancelClear` answer.
    void askToClear();
    /// Empties the log, its file included, and the table.
    void confirmClear();
    void cancelClear();
    bool confirmingClear() const { return confirming_; }

    QListView *table() const { return table_; }
    /// Where the column titles stand (start and width of each), to line up with the rows' cells.
    std::array<std::pair<qreal, qreal>, 6> titleColumns() const;
    ActivityFilterBar *filterBar() const { return filterBar_; }
    PillButton *exportButton() const { return export_; }
    PillButton *clearButton() const { return clear_; }
    PillButton *confirmClearButton() const { return confirmClear_; }
    PillButton *cancelClearButton() const { return cancelClear_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    QStringList longestTimeLabels() const;
    void showConfirmation();

    AppModel &model_;
    Filter filter_ = Filter::all;
    bool confirming_ = false;
    const ActivityTimeText *timeText_;
    ActivityLogModel *rows_ = nullptr;
    ActivityEntryDelegate *delegate_ = nullptr;
    QListView *table_ = nullptr;
    QWidget *header_ = nullptr;
    ActivityFilterBar *filterBar_ = nullptr;
    PillButton *export_ = nullptr;
    PillButton *clear_ = nullptr;
    ThemedText *question_ = nullptr;
    PillButton *confirmClear_ = nullptr;
    PillButton *cancelClear_ = nullptr;
};

} // namespace pelimor
