#pragma once
// The main window's content. While the controller shows the welcome, the welcome screen fills the
// window; otherwise a fixed sidebar lists the tabs and the chosen tab fills the rest under a title
// strip that turns frosted once the tab's page is scrolled. The controller's current error floats
// over the bottom of the tab, and while it shows the tab's foot gets room to scroll clear of it.
//
// The view keeps only `titleScrolled`; it writes nothing of the controller's but the tab shown and
// whether the welcome is showing.

#include "PelimorApp/SettingsTab.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

namespace pelimor {

class AppModel;
class OnboardingView;
class SidebarRow;
class TitleBar;
class ThemedText;
class WindowRequests;
class PelimorLogo;

class MainWindowView : public QWidget {
    Q_OBJECT
public:
    MainWindowView(AppModel &model, WindowRequests *windows, QWidget *parent = nullptr);

    static constexpr int sidebarWidth = 190;
    /// The smallest size the window asks the window manager for. The view itself takes whatever
    /// size it is given (a tiling window manager gives less) and scrolls what does not fit.
    static constexpr int minimumWidth = 780;
    static constexpr int minimumHeight = 640;
    static constexpr int errorNoteMaxWidth = 560;

    /// Whether the Agents row carries its amber dot: a connected agent still has finishing steps, or,
    /// outside the app-store edition, at least one agent is connected and another one found here is not.
    static bool agentsBadge(const AppModel &model);
    /// The content placement of a tab: points of room above it, and whether its page is scrolled
    /// under the title strip with tracking.
    struct Placement {
        int top;
        bool tracked;
    };
    static Placement placement(SettingsTab tab);

    /// Brings the welcome screen back (the Settings tab's action) and the window to the front.
    void showWelcome();
    /// The welcome screen's way out: the working layout on the Home tab, then the tray hint.
    void closeWelcome();

    bool titleScrolled() const { return titleScrolled_; }
    void setTitleScrolled(bool scrolled);

    TitleBar *titleBar() const;
    const std::vector<SidebarRow *> &sidebarRows() const;
    /// The row of `tab`; null when the edition has no such tab.
    SidebarRow *sidebarRow(SettingsTab tab) const;
    /// The tab's own view (HomeView, ActivityTab, …) as placed now; null while the welcome shows.
    QWidget *tabView() const { return tabView_; }
    /// What is placed in the content area around the tab's view (the scroll chrome or the plain room).
    QWidget *tabPlacement() const { return tabPlacement_; }
    /// Null unless the welcome is showing.
    OnboardingView *welcome() const { return welcome_; }
    /// The footer's text: "Awake" or "Sleeping normally".
    QString footerText() const;
    PelimorLogo *footerLogo() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// The desktop's standard controls inside the window take the accent green where they use an
    /// accent (a default button, a selected check box), in the scheme in force.
    void applyAccent();
    void showFace();
    void showTab();
    void refreshSidebar();
    void refreshFooter();

    AppModel &model_;
    WindowRequests *windows_;
    bool titleScrolled_ = false;
    QWidget *working_ = nullptr;
    QWidget *welcomeFace_ = nullptr;
    OnboardingView *welcome_ = nullptr;
    class Sidebar;
    class ContentArea;
    Sidebar *sidebar_ = nullptr;
    ContentArea *content_ = nullptr;
    QWidget *tabView_ = nullptr;
    QWidget *tabPlacement_ = nullptr;
};

} // namespace pelimor
