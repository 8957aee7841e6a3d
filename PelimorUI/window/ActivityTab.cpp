/*
 * Lays out the Activity tab as a column of filter controls, a painted table and a note, and keeps
 * the table in step with the app model. Each `logEntriesChanged` calls `refresh`, which rebuilds
 * the `ActivityLogModel` rows for the current filter, resizes the delegate's event column when
 * needed and shifts the scroll position so a reader scrolled down keeps the same rows in view. The
 * clear buttons swap in place with a confirmation question through `confirming_` and
 * `showConfirmation`. Local helper classes draw the column titles from the delegate's own layout
 * and replace the desktop scroll bar with a slim overlay scroller driven by the list view's hidden
 * bar.
 */
#include "PelimorUI/window/ActivityTab.h"

#include "PelimorApp/AppModel.h"
#include "PelimorUI/kit/Card.h"
#include "PelimorUI/kit/Fonts.h"
#include "PelimorUI/kit/PillButton.h"
#include "PelimorUI/kit/SettingsScroller.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/ThemedText.h"
#include "PelimorUI/window/ActivityEntryDelegate.h"
#include "PelimorUI/window/ActivityFilterBar.h"
#include "PelimorUI/window/ActivityLogModel.h"
#include "PelimorUI/window/ActivityTimeText.h"
#include "PelimorUI/window/CardCorners.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

namespace pelimor {

namespace {

/// The column titles over the table, laid out as the delegate lays out its cells: across the rows'
/// own width, which a scroll bar coming or going changes without the table's frame changing size.
class TableHeader : public QWidget {
public:
    TableHeader(QWidget *rows, const ActivityEntryDelegate *delegate, QWidget *parent)
        : QWidget(parent), rows_(rows), delegate_(delegate) {
        setFixedHeight(28);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Watching the rows' resizes repaints the titles when the room kept for the scroller
        // narrows the rows while the header keeps its width.
        rows_->installEventFilter(this);
    }

    /// Where the titles stand across the rows.
    std::array<std::pair<qreal, qreal>, 6> columns() const {
        // Before the rows have a width, the header's own width stands in, so the titles still
        // spread across something.
        return delegate_->columnsAcross(rows_->width() > 0 ? rows_->width() : width());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == rows_ && event->type() == QEvent::Resize) {
            update();
        }
        // Returning false lets the resize reach the watched widget as well.
        return false;
    }

    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(Fonts::system(11, QFont::DemiBold));
        p.setPen(Theme::secondary.in(this));
        const auto cols = columns();
        for (std::size_t i = 0; i < cols.size(); ++i) {
            // Each title sits inside its column, inset by the delegate's cell padding on both
            // sides, so it starts where the cell text starts.
            p.drawText(QRectF(cols[i].first + ActivityEntryDelegate::cellPadding, 0,
                              cols[i].second - 2 * ActivityEntryDelegate::cellPadding, height()),
                       Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(ActivityEntryDelegate::titles[i]));
        }
        // A one-pixel line along the bottom divides the titles from the rows.
        p.fillRect(QRect(0, height() - 1, width(), 1), Theme::hairline.in(this));
    }

private:
    QWidget *rows_;
    const ActivityEntryDelegate *delegate_;
};

/// The table's rows, which can keep room along their trailing edge for the scroller.
class RowsView : public QListView {
public:
    using QListView::QListView;

    void setTrailingRoom(int room) {
        // Setting margins only on a change avoids re-laying out the viewport on every measure.
        if (viewportMargins().right() != room) {
            setViewportMargins(0, 0, room, 0);
        }
    }
};

/// The rows' scroller: the main window's own slim one over the rows' trailing edge, in place of the
/// desktop's scroll bar, which keeps the desktop's colours in either appearance.
class RowsScroller : public QObject {
public:
    explicit RowsScroller(RowsView *table)
        : QObject(table), table_(table),
          scroller_(new SettingsScroller(
              {}, -std::numeric_limits<double>::infinity(),
              [table](double offset) {
                  // The scroller reports offsets as doubles; rounding to the nearest pixel drives
                  // the hidden native bar, whose change comes back to `measure` through
                  // `valueChanged`.
                  table->verticalScrollBar()->setValue(static_cast<int>(std::lround(offset)));
              },
              table)) {
        // The native bar is never shown but still supplies the value and range that `measure`
        // reads.
        table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QScrollBar *bar = table->verticalScrollBar();
        // A scroll and a change in content height both re-measure.
        connect(bar, &QScrollBar::valueChanged, this, &RowsScroller::measure);
        connect(bar, &QScrollBar::rangeChanged, this, &RowsScroller::measure);
        table->installEventFilter(this);
        scroller_->hide();
    }

    SettingsScroller *scroller() const { return scroller_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == table_ && event->type() == QEvent::Resize) {
            place();
            measure();
        }
        return false;
    }

private:
    void measure() {
        const QScrollBar *bar = table_->verticalScrollBar();
        const double visible = table_->viewport()->height();
        // The content height is the bar's maximum plus the visible height: 800 pixels of rows in a
        // 300-pixel viewport give a maximum of 500, and 500 + 300 gives 800 back.
        const ScrollMetrics measured =
            ScrollMetrics::measure(bar->maximum() + visible, 0, 0, bar->value(), visible);
        // An unchanged measure leaves the scroller, its visibility and the margins untouched.
        if (measured == scroller_->metrics()) {
            return;
        }
        // Only a change of offset counts as a scroll, so a new range alone does not restamp the
        // last-scroll time.
        const bool moved = measured.offset != scroller_->metrics().offset;
        scroller_->setMetrics(measured);
        if (moved) {
            scroller_->setLastScroll(SettingsScroller::steadyNow());
        }
        // More than one pixel of travel is needed before the scroller shows, so a rounding
        // leftover does not bring it up.
        const bool scrolls = measured.maxOffset > 1;
        scroller_->setVisible(scrolls);
        // The rows end before the scroller, so it never covers the last column's words.
        table_->setTrailingRoom(scrolls ? trailingRoom : 0);
        place();
    }

    static constexpr int edge = 3;
    // The room is the scroller's column plus the 3-pixel gap on each side of it.
    static constexpr int trailingRoom = SettingsScroller::columnWidth + 2 * edge;

    void place() {
        // Pinned to the table's trailing edge, 3 pixels in: a 600 by 400 table puts it at x = 597
        // minus the column width, y = 3, height 394; the height never goes below zero.
        scroller_->setGeometry(table_->width() - edge - SettingsScroller::columnWidth, edge,
                               SettingsScroller::columnWidth, std::max(table_->height() - 2 * edge, 0));
        // Raised so it stays above the viewport, which is also a child of the table.
        scroller_->raise();
    }

    RowsView *table_;
    SettingsScroller *scroller_;
};

/// The table's frame: a card holding the header and the rows.
class TableCard : public Card {
public:
    TableCard(QListView *table, const ActivityEntryDelegate *delegate, QWidget *parent)
        : Card(formRadius, parent) {
        // The header measures the viewport rather than the list view, because the viewport is what
        // narrows when trailing room is kept.
        header = new TableHeader(table->viewport(), delegate, this);
        auto *column = new QVBoxLayout(this);
        // A one-pixel inset on every side keeps the header and rows off the card's outermost
        // pixels.
        column->setContentsMargins(1, 1, 1, 1);
        column->setSpacing(0);
        column->addWidget(header);
        // The list view moves from the tab into the card, which now owns it.
        table->setParent(this);
        column->addWidget(table, 1);
        new CardCorners(this, Theme::panel);
    }

    TableHeader *header;
};

} // namespace

ActivityTab::ActivityTab(AppModel &model, QWidget *parent)
    : QWidget(parent), model_(model), timeText_(&ActivityTimeText::shared(model.calendar(), timeLocaleID())) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    // 1. The controls.
    auto *controls = new QHBoxLayout;
    controls->setSpacing(8);
    filterBar_ = new ActivityFilterBar(
        filter_, [this](Filter chosen) { setFilter(chosen); }, this);
    controls->addWidget(filterBar_, 1);
    controls->addStretch(0);
    question_ = new ThemedText(QString(), Fonts::system(12), Theme::body, ThemedText::Shape::line, this);
    controls->addWidget(question_);
    cancelClear_ = new PillButton(QStringLiteral("Cancel"), {false}, this);
    controls->addWidget(cancelClear_);
    confirmClear_ = new PillButton(QStringLiteral("Clear log"), {true}, this);
    controls->addWidget(confirmClear_);
    export_ = new PillButton(QStringLiteral("Export…"), {false}, this);
    controls->addWidget(export_);
    clear_ = new PillButton(QStringLiteral("Clear"), {false}, this);
    controls->addWidget(clear_);
    column->addLayout(controls);

    // 2. The table.
    rows_ = new ActivityLogModel(this);
    auto *rowsView = new RowsView;
    table_ = rowsView;
    table_->setModel(rows_);
    auto *delegate = new ActivityEntryDelegate([this](Date date) { return when(date); }, table_);
    // The time column is sized once, from labels in their widest forms, so rows need not be
    // measured as they appear.
    delegate->setTimeWidth(ActivityEntryDelegate::timeWidth(longestTimeLabels()));
    table_->setItemDelegate(delegate);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setFrameShape(QFrame::NoFrame);
    // With uniform sizes every row takes one height, which `refresh` also relies on when it
    // multiplies rows by `rowHeight`.
    table_->setUniformItemSizes(true);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setMouseTracking(true);
    table_->viewport()->setAutoFillBackground(false);
    table_->setAccessibleName(QStringLiteral("Activity log"));
    // Parented to the list view, the scroller lives and dies with it, so no pointer to it is kept.
    new RowsScroller(rowsView);
    delegate_ = delegate;
    auto *card = new TableCard(table_, delegate, this);
    header_ = card->header;
    column->addWidget(card, 1);

    // 3. The note.
    auto *note = new ThemedText(noteText, Fonts::system(11), Theme::secondary, ThemedText::Shape::wrap, this);
    column->addWidget(note);

    connect(export_, &QAbstractButton::clicked, this, [this] { model_.exportLog(); });
    connect(clear_, &QAbstractButton::clicked, this, &ActivityTab::askToClear);
    connect(confirmClear_, &QAbstractButton::clicked, this, &ActivityTab::confirmClear);
    connect(cancelClear_, &QAbstractButton::clicked, this, &ActivityTab::cancelClear);
    connect(&model_, &AppModel::logEntriesChanged, this, &ActivityTab::refresh);
    // The time labels count days from the controller's clock.
    connect(&model_, &AppModel::evaluated, table_->viewport(), qOverload<>(&QWidget::update));

    // The buttons are set for the not-confirming state first, then the rows are filled for the
    // first time.
    showConfirmation();
    refresh();
}

void ActivityTab::setFilter(Filter filter) {
    if (filter_ == filter) {
        return;
    }
    filter_ = filter;
    filterBar_->setSelected(filter);
    // Another list: it starts at its newest entry.
    table_->verticalScrollBar()->setValue(0);
    refresh();
}

const std::vector<ActivityEntry> &ActivityTab::entries() const {
    return rows_->shown();
}

QStringList ActivityTab::longestTimeLabels() const {
    // Late evening takes the widest time in either clock; yesterday and some day last week take the
    // widest prefixes.
    const Calendar calendar = model_.calendar();
    const Date now = model_.viewNow();
    DateComponents evening = calendar.components(now);
    evening.hour = 22;
    evening.minute = 58;
    QStringList labels;
    if (const std::optional<Date> today = calendar.date(evening)) {
        // -1 gives a "Yesterday" label and -5 a day-and-month one, so both prefix shapes are
        // measured; a date the calendar cannot form is skipped, leaving fewer labels.
        for (const int days : {-1, -5}) {
            if (const std::optional<Date> day = calendar.addingDays(days, *today)) {
                labels << timeText_->when(*day, now);
            }
        }
    }
    return labels;
}

QString ActivityTab::when(Date date) const {
    // Each call reads `viewNow`, so the same entry can read as today and later as "Yesterday"
    // without the rows being rebuilt.
    return timeText_->when(date, model_.viewNow());
}

void ActivityTab::askToClear() {
    confirming_ = true;
    showConfirmation();
}

void ActivityTab::cancelClear() {
    confirming_ = false;
    showConfirmation();
}

void ActivityTab::confirmClear() {
    confirming_ = false;
    showConfirmation();
    // Both the log and the model's published entries are emptied, after the question has been put
    // away.
    model_.log().clear();
    model_.setLogEntries({});
}

void ActivityTab::showConfirmation() {
    const std::size_t count = model_.logEntries().size();
    // One entry reads "the 1 event"; zero or many read "all N events", so an empty log asks to
    // clear "all 0 events".
    question_->setText(count == 1 ? QStringLiteral("Clear the 1 event in the log?")
                                  : QStringLiteral("Clear all %1 events in the log?").arg(count));
    question_->setVisible(confirming_);
    cancelClear_->setVisible(confirming_);
    confirmClear_->setVisible(confirming_);
    export_->setVisible(!confirming_);
    clear_->setVisible(!confirming_);
}

void ActivityTab::refresh() {
    // New events arrive at the top; a reader scrolled down keeps the rows in view where they are.
    QScrollBar *bar = table_->verticalScrollBar();
    // Worked case: 40 rows before, bar at 120, three new entries arrive at the top; the bar moves
    // to 120 + 3 × rowHeight, so the same rows stay on screen. At 0 the view stays at the top and
    // the new rows come into sight. A drop in rows gives a negative difference and moves the bar
    // up.
    const int before = rows_->rowCount();
    const int value = bar->value();
    rows_->show(model_.logEntries(), filter_);
    // The event column's width need is recomputed from the rows shown; only when it changes are
    // the rows and the titles repainted, since both take their columns from the delegate.
    const qreal eventNeed = ActivityEntryDelegate::eventNeed(rows_->shown());
    if (eventNeed != delegate_->eventNeed()) {
        delegate_->setEventNeed(eventNeed);
        table_->viewport()->update();
        header_->update();
    }
    if (value > 0) {
        bar->setValue(value + (rows_->rowCount() - before) * ActivityEntryDelegate::rowHeight);
    }
    // An open question is rewritten so its count follows the log.
    if (confirming_) {
        showConfirmation();
    }
}

std::array<std::pair<qreal, qreal>, 6> ActivityTab::titleColumns() const {
    // `header_` is set only from the card's `TableHeader`, so the cast matches the object.
    return static_cast<const TableHeader *>(header_)->columns();
}

void ActivityTab::paintEvent(QPaintEvent *) {
    // The tab fills its whole area with the panel colour behind its children.
    QPainter(this).fillRect(rect(), Theme::panel.in(this));
}

} // namespace pelimor
