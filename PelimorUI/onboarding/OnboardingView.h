#pragma once
// The welcome screen of a first start, shown in the main window in place of its tabs: the mascot and
// a greeting, numbered setup steps (connect the agents, lid-closed mode, safety alerts, open at
// login, menu bar only) that each show whether they are done and offer one action, the current
// error, and a footer whose Done button (or the Return key) ends the welcome for good.
//
// It keeps nothing of its own: every step follows the controller's published state, and the only
// thing it writes itself is the "onboardingDone" preference. `close` leaves the screen; the host
// decides what comes next.

#include "PelimorUI/kit/ColorScheme.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace pelimor {

class AppModel;
class PillButton;
class PomelixSwitch;
class SettingsScrollChrome;
class StepButton;
class WelcomeAgentPicker;
class WelcomeStep;

class OnboardingView : public QWidget {
    Q_OBJECT

public:
    /// `trayShown` tells whether the desktop shows the tray icon; none means it does.
    OnboardingView(AppModel &model, std::function<void()> close, std::function<bool()> trayShown = {},
                   QWidget *parent = nullptr);
    ~OnboardingView() override;

    /// The first step's detail: what is connected, what was found and what still needs a step.
    static QString agentsDetail(const AppModel &model);
    /// The footer's sentence: where Pelimor lives (the tray, or this window on a desktop without
    /// one), then what the modes will do.
    static QString footer(const AppModel &model, bool trayShown = true);

    /// Done: Agent mode on when an agent is connected, "onboardingDone" written, then `close`.
    void done();

    /// Only a width: the header and the steps scroll, so the screen fits any height the main
    /// window can have with the error and the footer's Done in view.
    static constexpr int minimumWidth = 640;

    /// The scrolled part: the header and the steps.
    SettingsScrollChrome *scroller() const { return scroller_; }
    PillButton *doneButton() const { return doneButton_; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void connectAgents();

    AppModel &model_;
    std::function<void()> close_;
    std::function<bool()> trayShown_;
    WelcomeStep *connectStep_;
    WelcomeStep *lidStep_ = nullptr;
    WelcomeStep *alertsStep_;
    WelcomeStep *loginStep_;
    WelcomeStep *menuBarStep_;
    PillButton *connectButton_ = nullptr;
    /// The direct edition's connect pill, which reads "Connecting…" while the hooks are written.
    StepButton *connectAllButton_ = nullptr;
    PillButton *lidButton_ = nullptr;
    PillButton *alertsButton_;
    PomelixSwitch *loginSwitch_;
    PomelixSwitch *menuBarSwitch_;
    WelcomeAgentPicker *picker_ = nullptr;
    /// Holds the finishing-steps note of the first agent that still needs one.
    QVBoxLayout *setupNoteSlot_;
    QLabel *footer_;
    PillButton *doneButton_;
    SettingsScrollChrome *scroller_;
};

} // namespace pelimor
