/*
 * Builds the General settings tab as a stack of FormSections on a FormPage, with each control
 * bound to the AppModel through a getter and setter pair. Writes go straight to the model, and the
 * model's change signals then call refresh, which reads every control back from the model, so the
 * controls show what is stored rather than what was last picked. The battery floor slider is wired
 * by hand and guarded by refreshing_, so the value refresh sets does not write back. The updates
 * section appears only when the model has an updater.
 */
#include "PelimorUI/window/GeneralTab.h"

#include "PelimorApp/AppModel.h"
#include "PelimorApp/AppUpdater.h"
#include "PelimorApp/HotKeys.h"
#include "PelimorUI/kit/CoreText.h"
#include "PelimorUI/kit/Theme.h"
#include "PelimorUI/kit/ThemedText.h"
#include "PelimorUI/window/FormSection.h"
#include "PelimorUI/window/FormStyle.h"
#include "PelimorUI/window/PopupMenu.h"
#include "PelimorUI/window/SettingRow.h"
#include "PelimorUI/window/SwitchRow.h"
#include "PelimorUI/window/UpdatesSection.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace pelimor {

namespace {

/// A binding on one field of the controller's policy settings: a write replaces the settings with a
/// copy in which only that field differs, and the controller saves and evaluates.
template <typename T> Binding<T> policyField(AppModel &model, T PolicySettings::*field) {
    // The model is captured by reference, so a binding must not outlive it.
    return {[&model, field] { return model.settings().*field; },
            [&model, field](T value) {
                // The whole settings value is copied and replaced with only one field changed;
                // setting batteryFloor, for example, leaves the linger and grace times as they
                // were.
                PolicySettings changed = model.settings();
                changed.*field = value;
                model.setSettings(changed);
            }};
}

Binding<double> seconds(AppModel &model, TimeInterval PolicySettings::*field) {
    Binding<TimeInterval> inner = policyField(model, field);
    // Adapts a TimeInterval field to the double values the menus use; the menu values such as 120
    // are seconds.
    return {[inner] { return static_cast<double>(inner.get()); }, [inner](double v) { inner.set(v); }};
}

/// A row of action text at the leading edge and keys at the trailing edge.
QWidget *shortcutRow(const HotKeys::Description &description, QWidget *parent) {
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    // The action text takes the leftover width and wraps; the keys stay on one line at the
    // trailing edge.
    line->setSpacing(SettingRow::spacing);
    line->addWidget(new ThemedText(fromCore(description.action), FormStyle::body(), Theme::secondary,
                                   ThemedText::Shape::wrap, row),
                    1);
    auto *keys = new ThemedText(fromCore(description.keys), FormStyle::body(), Theme::secondary,
                                ThemedText::Shape::line, row);
    keys->setAlignment(Qt::AlignRight);
    line->addWidget(keys);
    return row;
}

} // namespace

QString GeneralTab::version() {
    const std::string built = AppUpdater::builtInVersion();
    // An empty built-in version shows as "dev".
    return built.empty() ? QStringLiteral("dev") : QString::fromStdString(built);
}

int GeneralTab::floorFromSlider(int value) {
    // Keeps a slider value inside floorMinimum to floorMaximum; a value already inside is returned
    // unchanged.
    return std::clamp(value, floorMinimum, floorMaximum);
}

GeneralTab::GeneralTab(AppModel &model, std::function<void()> showWelcome, QWidget *parent)
    : FormPage(parent), model_(model), showWelcome_(std::move(showWelcome)) {
    QVBoxLayout *page = column();

    // App.
    auto *app = new FormSection("App", this);
    // The menu values are the Appearance enum values as doubles; the setter truncates to int
    // before casting back.
    appearance_ = new PopupMenu(
        {{"Match system", static_cast<double>(Appearance::system)},
         {"Light", static_cast<double>(Appearance::light)},
         {"Dark", static_cast<double>(Appearance::dark)}},
        {[&model] { return static_cast<double>(model.appearance()); },
         [&model](double v) { model.setAppearance(static_cast<Appearance>(static_cast<int>(v))); }});
    app->addRow(new SettingRow("Appearance", "Light, Dark, or follow your computer's setting", appearance_));
    // The switch is the inverse of showInDock: on means the taskbar icon is hidden.
    menuBarOnly_ = new SwitchRow(
        "System tray only",
        "Hide Pelimor's icon from the taskbar. It stays in the system tray, and this window "
        "still opens from the menu there",
        {[&model] { return !model.showInDock(); }, [&model](bool on) { model.setShowInDock(!on); }});
    app->addRow(menuBarOnly_);
    // The switch shows the login item as it is: a refused change leaves it where it was.
    openAtLogin_ =
        new SwitchRow("Open Pelimor at login", {[&model] { return model.launchAtLogin(); },
                                                [&model](bool on) { model.setLaunchAtLogin(on); }});
    app->addRow(openAtLogin_);
    page->addWidget(app);

    // Agent mode.
    auto *agent = new FormSection("Agent mode", this);
    // The values are seconds of extra waking; 0 is the entry that sleeps straight away.
    linger_ = new PopupMenu({{"Sleep straight away", 0},
                             {"2 more minutes", 120},
                             {"5 more minutes", 300},
                             {"15 more minutes", 900}},
                            seconds(model, &PolicySettings::afterWorkLinger));
    agent->addRow(
        new SettingRow("After the last agent finishes",
                       "Stay awake a little longer, so a follow-up prompt lands on a computer that is "
                       "still up",
                       linger_));
    waiting_ = new PopupMenu({{"15 minutes", 900}, {"30 minutes", 1800}, {"1 hour", 3600}, {"2 hours", 7200}},
                             seconds(model, &PolicySettings::waitingOnUserGrace));
    agent->addRow(new SettingRow("When an agent is waiting on you",
                                 "Stay awake this long for your answer, then sleep", waiting_));
    stalled_ = new PopupMenu({{"5 minutes", 300}, {"10 minutes", 600}, {"30 minutes", 1800}},
                             seconds(model, &PolicySettings::stalledGrace));
    agent->addRow(new SettingRow("When an agent looks stalled",
                                 "No activity for 15 min, then this grace period", stalled_));
    agent->setFootnote(
        "Connect or disconnect agents from the menu: turn on Agent mode, or right-click an agent.",
        Theme::secondary);
    page->addWidget(agent);

    // Manual mode.
    auto *manual = new FormSection("Manual mode", this);
    // A value of 0 is the "No limit" entry.
    manualDefault_ = new PopupMenu(
        {{"30 minutes", 1800},
         {"1 hour", 3600},
         {"2 hours", 7200},
         {"4 hours", 14400},
         {"8 hours", 28800},
         {"No limit", 0}},
        {[&model] { return model.manualDefault(); }, [&model](double v) { model.setManualDefault(v); }});
    manual->addRow(new SettingRow("Default duration",
                                  "Manual mode starts with this. Change it from the menu any time",
                                  manualDefault_));
    page->addWidget(manual);

    // Safety.
    auto *safety = new FormSection("Safety", this);
    // Created without a parent; addRow places it inside the section's row holder.
    auto *floor = new QWidget;
    auto *floorColumn = new QVBoxLayout(floor);
    floorColumn->setContentsMargins(0, 0, 0, 0);
    floorColumn->setSpacing(6);
    auto *floorLine = new QHBoxLayout;
    floorLine->setSpacing(SettingRow::spacing);
    floorLine->addWidget(
        new ThemedText("Battery floor", FormStyle::body(), Theme::ink, ThemedText::Shape::wrap, floor), 1);
    floorValue_ = new ThemedText(QString(), FormStyle::body(QFont::DemiBold), Theme::ink,
                                 ThemedText::Shape::tabular, floor);
    floorValue_->setAlignment(Qt::AlignRight);
    floorLine->addWidget(floorValue_);
    floorColumn->addLayout(floorLine);
    floorSlider_ = new QSlider(Qt::Horizontal, floor);
    floorSlider_->setRange(floorMinimum, floorMaximum);
    floorSlider_->setSingleStep(floorStep);
    floorSlider_->setPageStep(floorStep);
    floorSlider_->setAccessibleName("Battery floor");
    // valueChanged fires for drags and key steps alike; during refresh the setValue call fires it
    // too, and the guard stops that from writing back.
    connect(floorSlider_, &QSlider::valueChanged, this, [this](int value) {
        if (refreshing_) {
            return;
        }
        // The slider moves in steps of 5; a drag lands between them.
        const int stepped = static_cast<int>(std::lround(value / double(floorStep))) * floorStep;
        // Clamped after rounding, so a rounded value cannot leave the slider's range.
        policyField(model_, &PolicySettings::batteryFloor).set(floorFromSlider(stepped));
    });
    floorColumn->addWidget(floorSlider_);
    floorColumn->addWidget(
        new ThemedText("On battery, Pelimor lets the computer sleep at this level. Can't go below 10%.",
                       FormStyle::caption(), Theme::secondary, ThemedText::Shape::wrap, floor));
    safety->addRow(floor);
    // Only two levels are offered: the getter shows every stored level other than fair as running
    // hot, and the setter stores fair only for the fair value and serious for any other.
    thermal_ =
        new PopupMenu({{"When running hot", static_cast<double>(rawValue(ThermalLevel::serious))},
                       {"At the first sign of heat", static_cast<double>(rawValue(ThermalLevel::fair))}},
                      {[&model] {
                           // Every level but the first sign of heat reads as running hot.
                           return static_cast<double>(model.settings().thermalCutoff == ThermalLevel::fair
                                                          ? rawValue(ThermalLevel::fair)
                                                          : rawValue(ThermalLevel::serious));
                       },
                       [&model](double v) {
                           PolicySettings changed = model.settings();
                           changed.thermalCutoff =
                               v == rawValue(ThermalLevel::fair) ? ThermalLevel::fair : ThermalLevel::serious;
                           model.setSettings(changed);
                       }});
    safety->addRow(new SettingRow("Temperature cut-off",
                                  "Sleeps when the system reports the computer is too hot. Always on.",
                                  thermal_));
    safetyAlerts_ = new SwitchRow(
        "Tell me when a safety limit stops keep-awake", "The only notification Pelimor sends",
        {[&model] { return model.safetyAlerts(); }, [&model](bool on) { model.setSafetyAlerts(on); }});
    safety->addRow(safetyAlerts_);
    page->addWidget(safety);

    // Power.
    auto *power = new FormSection("Power", this);
    pluggedIn_ = new SwitchRow("Only keep awake while plugged in",
                               "On battery, both modes pause until you connect the charger",
                               policyField(model, &PolicySettings::onlyWhenPluggedIn));
    power->addRow(pluggedIn_);
    lowPower_ = new SwitchRow("Pause in power saver mode", "Follow the system when it's saving battery",
                              policyField(model, &PolicySettings::respectLowPowerMode));
    power->addRow(lowPower_);
    page->addWidget(power);

    // Screen.
    auto *screen = new FormSection("Screen", this);
    keepScreenOn_ = new SwitchRow(
        "Keep the screen on",
        "Off (the default): Pelimor keeps your computer running, but the screen still turns off and locks as "
        "usual, "
        "so you'll need your password when you come back. On: the screen stays on and unlocked while a mode "
        "is on. "
        "This uses more battery and leaves your computer open to anyone nearby",
        {[&model] { return model.keepScreenOn(); }, [&model](bool on) { model.setKeepScreenOn(on); }});
    screen->addRow(keepScreenOn_);
    screen->setFootnote("With the lid closed the screen always turns off, whatever you choose here.",
                        Theme::secondary);
    page->addWidget(screen);

    // Keyboard shortcuts: the list stays the same whether or not the shortcuts are on.
    auto *keys = new FormSection("Keyboard shortcuts", this);
    shortcuts_ =
        new SwitchRow("Use keyboard shortcuts", {[&model] { return model.shortcutsEnabled(); },
                                                 [&model](bool on) { model.setShortcutsEnabled(on); }});
    keys->addRow(shortcuts_);
    for (const HotKeys::Description &description : HotKeys::descriptions()) {
        keys->addRow(shortcutRow(description, keys));
    }
    page->addWidget(keys);

    // Without an updater the tab has no updates section.
    if (model.updater()) {
        updates_ = new UpdatesSection(model.updater(), this);
        page->addWidget(updates_);
    }

    // The version line.
    auto *about = new FormSection(QString(), this);
    // Created without a parent until addRow places it in the untitled section.
    auto *versionRow = new QWidget;
    auto *versionLine = new QHBoxLayout(versionRow);
    versionLine->setContentsMargins(0, 0, 0, 0);
    versionLine->setSpacing(SettingRow::spacing);
    versionLine->addWidget(new ThemedText("Pelimor " + version(), FormStyle::body(), Theme::secondary,
                                          ThemedText::Shape::wrap, versionRow),
                           1, Qt::AlignVCenter);
    showWelcomeButton_ = new QPushButton("Show welcome screen", versionRow);
    showWelcomeButton_->setFont(FormStyle::body());
    // Without a welcome callback the button does nothing.
    connect(showWelcomeButton_, &QPushButton::clicked, this, [this] {
        if (showWelcome_) {
            showWelcome_();
        }
    });
    versionLine->addWidget(showWelcomeButton_, 0, Qt::AlignVCenter);
    about->addRow(versionRow);
    page->addWidget(about);
    // The stretch keeps the sections packed at the top when the window is taller than the form.
    page->addStretch(1);

    // Each of these model signals triggers a full refresh of the tab rather than an update of one
    // control.
    for (auto changed :
         {&AppModel::appearanceChanged, &AppModel::showInDockChanged, &AppModel::launchAtLoginChanged,
          &AppModel::settingsChanged, &AppModel::manualDefaultChanged, &AppModel::safetyAlertsChanged,
          &AppModel::keepScreenOnChanged, &AppModel::shortcutsEnabledChanged}) {
        connect(&model, changed, this, &GeneralTab::refresh);
    }
    // Fills every control from the model once at construction.
    refresh();
}

void GeneralTab::refresh() {
    // Set for the whole refresh so that the slider handler ignores the setValue below.
    refreshing_ = true;
    appearance_->refresh();
    menuBarOnly_->refresh();
    openAtLogin_->refresh();
    linger_->refresh();
    waiting_->refresh();
    stalled_->refresh();
    manualDefault_->refresh();
    // A floor stored outside the slider's range shows its own number while the slider stands at
    // its nearest end.
    const int floor = model_.settings().batteryFloor;
    floorValue_->setText(QString::number(floor) + "%");
    floorSlider_->setValue(std::clamp(floor, floorMinimum, floorMaximum));
    thermal_->refresh();
    safetyAlerts_->refresh();
    pluggedIn_->refresh();
    lowPower_->refresh();
    keepScreenOn_->refresh();
    shortcuts_->refresh();
    refreshing_ = false;
}

} // namespace pelimor
