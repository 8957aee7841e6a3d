#pragma once
// One line of the agent list: the agent's tile and name, where it runs, what it last did and how long
// ago, and its status dot. A closed session's row is drawn faded. The age refreshes itself every 5 s;
// everything else changes only when the list is rebuilt from a new pass.
//
// The row is one widget that draws its parts itself: the panel lists up to a few dozen rows and opens
// on every click, and each widget shown costs the toolkit far more than drawing a line of text. Its
// parts are still placed by box layouts, through layout items that only remember where they go.

#include "PelimorCore/AgentOverview.h"
#include "PelimorCore/util/Date.h"
#include "PelimorUI/kit/Color.h"

#include <QFont>
#include <QTimer>
#include <QWidget>
#include <optional>

namespace pelimor {

class AppModel;

class AgentRow : public QWidget {
    Q_OBJECT
public:
    /// `model` gives the time the ages are counted to (a staged preview's frozen clock while set).
    AgentRow(AgentOverviewRow row, const AppModel &model, QWidget *parent = nullptr);
    ~AgentRow() override;

    const AgentOverviewRow &row() const { return row_; }

    /// Where the agent runs: host application and project, joined with " · "; none without either.
    static std::optional<QString> placeLine(const AgentOverviewRow &row);
    /// The age suffix of the activity text at `now` (" · 5 min ago"), or "" without a time or for a
    /// closed session.
    static QString ago(const AgentOverviewRow &row, Date now);
    /// The activity line in a box `width` wide: the detail cut with an ellipsis before the age is.
    static QString fitActivity(const QString &detail, const QString &age, const QFont &font, qreal width);

    /// The activity line as shown now; none without an activity.
    std::optional<QString> activityText() const;

    /// The lines of text shown, top to bottom: the agent's name, where it runs, the activity (each
    /// only when there is one; before being cut to the row's width).
    QStringList lines() const;
    /// The activity line's colour: green while working, secondary otherwise.
    Color activityColor() const;
    /// The status dot's words.
    QString statusText() const;

    /// Redraws the activity line with the current time; the 5-s schedule calls it.
    void refreshAge();

    static constexpr qreal closedOpacity = 0.55;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class Slot;
    struct Line {
        QString text;
        QFont font;
        Color color;
        Slot *slot;
    };

    void draw(QPainter &p) const;
    void announce();

    AgentOverviewRow row_;
    const AppModel &model_;
    Slot *tile_ = nullptr;
    Slot *dot_ = nullptr;
    std::vector<Line> lines_;
    /// Index of the activity line in `lines_`, when there is one.
    std::optional<std::size_t> activity_;
    QTimer tick_;
};

} // namespace pelimor
