#pragma once
// The Home tab: the panel's controls again in a roomier column (the header in its card form with
// the tray icon's legend, the Manual and Agent sections, the lid option in its large form, the notes
// and the lid summary), then the newest activity and the last seven days' figures. A plain page with
// its natural height; the main window's scroll chrome scrolls it.
//
// The tab keeps no state; the reused views keep theirs, and it writes only the tab shown ("See all")
// and, through the lid summary card, the summary.

// Qt 6.4's moc cannot parse the C++20 standard library headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include "PelimorCore/WeekStats.h"
#endif

#include <QWidget>

namespace pelimor {

class AppModel;
class WindowRequests;
class IconLegend;
class RecentActivityCard;
class WeekCard;
class TextButton;

class HomeView : public QWidget {
    Q_OBJECT
public:
    HomeView(AppModel &model, WindowRequests *windows, QWidget *parent = nullptr);

    static constexpr int columnMaxWidth = 560;

    /// The week's figures: the staged ones while a preview sets them, else the last seven days
    /// computed from the run history and the log.
    static WeekStats weekStats(AppModel &model);

    IconLegend *legend() const { return legend_; }
    RecentActivityCard *recentActivity() const { return recent_; }
    /// Hidden while the figures are not worth showing.
    QWidget *weekSection() const { return weekSection_; }
    WeekCard *weekCard() const { return week_; }
    QWidget *lidSummarySlot() const { return lidSummarySlot_; }
    QWidget *otherKeepAwakeSlot() const { return otherSlot_; }
    TextButton *seeAll() const { return seeAll_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshSlots();
    void refreshActivity();

    AppModel &model_;
    IconLegend *legend_ = nullptr;
    RecentActivityCard *recent_ = nullptr;
    QWidget *weekSection_ = nullptr;
    WeekCard *week_ = nullptr;
    QWidget *lidSummarySlot_ = nullptr;
    QWidget *otherSlot_ = nullptr;
    TextButton *seeAll_ = nullptr;
};

} // namespace pelimor
