#pragma once
// The Settings tab: the general preferences as a grouped form (appearance, taskbar icon, opening at
// login, Agent mode's grace periods, Manual mode's default length, the safety limits, the power
// rules, the screen, the keyboard shortcuts and, while the controller has an update checker, the
// updates), ending with the version line and the button that brings the welcome screen back.
//
// The tab keeps nothing of its own: every control reads the controller when it is drawn and hands
// each change to it at once, whose setters save the preferences and, where the decision depends on
// the value, run a pass.

#include "PelimorUI/window/FormPage.h"

#include <functional>
#include <vector>

class QPushButton;
class QSlider;

namespace pelimor {

class AppModel;
class ThemedText;
class PopupMenu;
class SwitchRow;
class UpdatesSection;

class GeneralTab : public FormPage {
    Q_OBJECT
public:
    GeneralTab(AppModel &model, std::function<void()> showWelcome, QWidget *parent = nullptr);

    /// The application's version, or "dev" for a build without one.
    static QString version();

    /// The battery floor the slider writes for a slider value: whole, within 10 to 90.
    static int floorFromSlider(int value);

    static constexpr int floorMinimum = 10;
    static constexpr int floorMaximum = 90;
    static constexpr int floorStep = 5;

    // The controls, for tests and the window's keyboard focus.
    PopupMenu *appearanceMenu() const { return appearance_; }
    SwitchRow *menuBarOnlyRow() const { return menuBarOnly_; }
    SwitchRow *openAtLoginRow() const { return openAtLogin_; }
    PopupMenu *lingerMenu() const { return linger_; }
    PopupMenu *waitingMenu() const { return waiting_; }
    PopupMenu *stalledMenu() const { return stalled_; }
    PopupMenu *manualDefaultMenu() const { return manualDefault_; }
    QSlider *batteryFloorSlider() const { return floorSlider_; }
    ThemedText *batteryFloorValue() const { return floorValue_; }
    PopupMenu *thermalMenu() const { return thermal_; }
    SwitchRow *safetyAlertsRow() const { return safetyAlerts_; }
    SwitchRow *pluggedInRow() const { return pluggedIn_; }
    SwitchRow *lowPowerRow() const { return lowPower_; }
    SwitchRow *keepScreenOnRow() const { return keepScreenOn_; }
    SwitchRow *shortcutsRow() const { return shortcuts_; }
    /// None without an update checker.
    UpdatesSection *updatesSection() const { return updates_; }
    QPushButton *showWelcomeButton() const { return showWelcomeButton_; }

private:
    void refresh();

    AppModel &model_;
    std::function<void()> showWelcome_;
    bool refreshing_ = false;

    PopupMenu *appearance_ = nullptr;
    SwitchRow *menuBarOnly_ = nullptr;
    SwitchRow *openAtLogin_ = nullptr;
    PopupMenu *linger_ = nullptr;
    PopupMenu *waiting_ = nullptr;
    PopupMenu *stalled_ = nullptr;
    PopupMenu *manualDefault_ = nullptr;
    QSlider *floorSlider_ = nullptr;
    ThemedText *floorValue_ = nullptr;
    PopupMenu *thermal_ = nullptr;
    SwitchRow *safetyAlerts_ = nullptr;
    SwitchRow *pluggedIn_ = nullptr;
    SwitchRow *lowPower_ = nullptr;
    SwitchRow *keepScreenOn_ = nullptr;
    SwitchRow *shortcuts_ = nullptr;
    UpdatesSection *updates_ = nullptr;
    QPushButton *showWelcomeButton_ = nullptr;
};

} // namespace pelimor
