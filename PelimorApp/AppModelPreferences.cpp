// The user's settings across launches: every key, its encoding and its load rule, and what each
// setting's change sets off.
//
// Keys and kinds: Booleans, whole numbers, numbers (seconds), texts; "noWakeAgents", "hooksVerified"
// and "setupDismissed" are lists of agents' raw values; "hooksWrittenAt" is a dictionary from an
// agent's raw value to seconds since 1970; "manualUntil" and "manualStartedAt" are dates, stored as
// seconds since 1970 and removed while there is none.

#include "PelimorApp/AppModel.h"

#include <algorithm>

namespace pelimor {

namespace {

// An absent list gives an empty set, raw values that name no known agent are dropped, and repeats
// collapse into one member.
std::set<AgentKind> agentSet(const std::optional<std::vector<std::string>> &rawValues) {
    std::set<AgentKind> agents;
    if (rawValues) {
        for (const std::string &raw : *rawValues) {
            if (const auto agent = agentKindFromRawValue(raw)) {
                agents.insert(*agent);
            }
        }
    }
    return agents;
}

// The list comes out in the set's order, so the same agents always save as the same list, whatever
// order they were added in.
std::vector<std::string> rawValues(const std::set<AgentKind> &agents) {
    std::vector<std::string> list;
    for (const AgentKind agent : agents) {
        list.emplace_back(rawValue(agent));
    }
    return list;
}

} // namespace

// Every step assigns through the member's setter, so the change observers run as well; while
// loading they save nothing and run no pass, so the only outward effect is the appearance.
void AppModel::loadSettings() {
    SettingsStore &store = *services_.settings;

    setVerifiedAgents(agentSet(store.stringArray("hooksVerified")));
    setSetupDismissed(agentSet(store.stringArray("setupDismissed")));
    // A dismissal belongs to hooks written at a known time; without those times it is stale.
    if (!store.contains("hooksWrittenAt")) {
        setSetupDismissed({});
    }
    // Entries are taken only when every value in the dictionary is a number; a single non-number
    // discards the whole dictionary, while unknown agent keys are skipped one by one. The times
    // are written straight into hooksWrittenAt_ and not through a setter, so no change observer
    // runs for them.
    if (const auto written = store.dictionary("hooksWrittenAt")) {
        const bool allNumbers = std::all_of(written->cbegin(), written->cend(), [](const QVariant &value) {
            return SettingsStore::isNumber(value);
        });
        if (allNumbers) {
            for (auto it = written->cbegin(); it != written->cend(); ++it) {
                if (const auto agent = agentKindFromRawValue(it.key().toStdString())) {
                    hooksWrittenAt_[*agent] = Date{it.value().toDouble()};
                }
            }
        }
    }

    // Each loaded key goes through its own copy-change-assign round, so setSettings sees one field
    // change at a time and its update reports only that field.
    auto assign = [this](auto change) {
        PolicySettings next = settings_;
        change(next);
        setSettings(next);
    };
    if (store.contains("batteryFloor")) {
        // An out-of-range stored floor is pulled into 10 to 90: 5 loads as 10, 95 as 90, and 50
        // stays 50.
        const long long floor = std::clamp(store.integer("batteryFloor"), 10LL, 90LL);
        assign([&](PolicySettings &s) { s.batteryFloor = static_cast<int>(floor); });
    }
    if (store.contains("lidClosedMode")) {
        assign([&](PolicySettings &s) { s.lidClosedMode = store.boolean("lidClosedMode"); });
    }
    if (store.contains("lidClosedOnBattery")) {
        assign([&](PolicySettings &s) { s.lidClosedOnBattery = store.boolean("lidClosedOnBattery"); });
    }
    if (store.contains("thermalStricter")) {
        assign([&](PolicySettings &s) {
            // The Boolean stands for two cutoff levels: true loads as fair and false as serious;
            // saveSettings writes back true only for fair.
            s.thermalCutoff = store.boolean("thermalStricter") ? ThermalLevel::fair : ThermalLevel::serious;
        });
    }
    if (store.contains("waitingGrace")) {
        assign([&](PolicySettings &s) { s.waitingOnUserGrace = store.number("waitingGrace"); });
    }
    if (store.contains("stalledGrace")) {
        assign([&](PolicySettings &s) { s.stalledGrace = store.number("stalledGrace"); });
    }
    if (store.contains("afterWorkLinger")) {
        assign([&](PolicySettings &s) { s.afterWorkLinger = store.number("afterWorkLinger"); });
    }
    // Unlike most keys this one is set even when missing, so an absent list clears the no-wake
    // agents.
    setNoWakeAgents(agentSet(store.stringArray("noWakeAgents")));
    if (store.contains("manualDefault")) {
        setManualDefault(store.number("manualDefault"));
    }
    if (store.contains("safetyAlerts")) {
        setSafetyAlerts(store.boolean("safetyAlerts"));
    }
    if (store.contains("onlyWhenPluggedIn")) {
        assign([&](PolicySettings &s) { s.onlyWhenPluggedIn = store.boolean("onlyWhenPluggedIn"); });
    }
    if (store.contains("respectLowPowerMode")) {
        assign([&](PolicySettings &s) { s.respectLowPowerMode = store.boolean("respectLowPowerMode"); });
    }
    if (store.contains("screenOffOnLidClose")) {
        setScreenOffOnLidClose(store.boolean("screenOffOnLidClose"));
    }
    if (store.contains("externalOffOnLidClose")) {
        setExternalOffOnLidClose(store.boolean("externalOffOnLidClose"));
    }
    if (store.contains("keepScreenOn")) {
        setKeepScreenOn(store.boolean("keepScreenOn"));
    }
    if (store.contains("lidClosedChime")) {
        setLidClosedChime(store.boolean("lidClosedChime"));
    }
    if (store.contains("shortcutsEnabled")) {
        setShortcutsEnabled(store.boolean("shortcutsEnabled"));
    }
    if (store.contains("showInDock")) {
        setShowInDock(store.boolean("showInDock"));
    }
    // Text that names no known appearance leaves the current appearance in place.
    if (const auto text = store.string("appearance")) {
        if (const auto appearance = appearanceFromRawValue(*text)) {
            setAppearance(*appearance);
        }
    }
    setAgentOn(store.boolean("agentOn"));
    // A period that ended while the application was not running is not restored.
    if (const auto until = store.date("manualUntil"); until && *until > now()) {
        // The start date is passed on as it is read, so a stored end without a stored start
        // restores with no start.
        manual_.restore(until, store.date("manualStartedAt"), store.boolean("manualIsClock"));
    }
}

void AppModel::saveSettings() {
    // Nothing is written while loading, so the setters called by loadSettings do not write back
    // what is being read, nor during the render and dump runs that isDevRunArguments recognises.
    if (loading_ || services_.isDevRun) {
        return;
    }
    SettingsStore &store = *services_.settings;
    // Every key is written on each save, not just the one that changed, and sync follows at the
    // end.
    store.setInteger("batteryFloor", settings_.batteryFloor);
    store.setBool("lidClosedMode", settings_.lidClosedMode);
    store.setBool("lidClosedOnBattery", settings_.lidClosedOnBattery);
    // Any cutoff other than fair saves as false, and false loads back as serious.
    store.setBool("thermalStricter", settings_.thermalCutoff == ThermalLevel::fair);
    store.setNumber("waitingGrace", settings_.waitingOnUserGrace);
    store.setNumber("stalledGrace", settings_.stalledGrace);
    store.setNumber("afterWorkLinger", settings_.afterWorkLinger);
    store.setStringArray("noWakeAgents", rawValues(noWakeAgents_));
    store.setNumber("manualDefault", manualDefault_);
    store.setBool("safetyAlerts", safetyAlerts_);
    store.setBool("onlyWhenPluggedIn", settings_.onlyWhenPluggedIn);
    store.setBool("respectLowPowerMode", settings_.respectLowPowerMode);
    store.setBool("screenOffOnLidClose", screenOffOnLidClose());
    store.setBool("externalOffOnLidClose", externalOffOnLidClose());
    store.setBool("keepScreenOn", keepScreenOn());
    store.setBool("lidClosedChime", lidClosedChime());
    store.setBool("shortcutsEnabled", shortcutsEnabled_);
    store.setBool("showInDock", showInDock_);
    store.setString("appearance", rawValue(appearance_));
    store.setBool("agentOn", agentOn_);
    // The key is removed rather than left stale, so after a stop the next load finds no end and
    // restores no period.
    if (const auto &manualUntil = manual_.until()) {
        store.setDate("manualUntil", *manualUntil);
    } else {
        store.remove("manualUntil");
    }
    if (const auto &manualStartedAt = manual_.startedAt()) {
        store.setDate("manualStartedAt", *manualStartedAt);
    } else {
        store.remove("manualStartedAt");
    }
    // Written whether or not a period is running; loadSettings reads it only when a restorable end
    // is found.
    store.setBool("manualIsClock", manual_.isClock());
    store.sync();
}

void AppModel::applyAppearance() {
    // With no appearance service nothing is applied; the stored value still changes.
    if (services_.applyAppearance) {
        services_.applyAppearance(appearance_);
    }
}

std::vector<SettingsTab> AppModel::sidebarTabs() const {
    std::vector<SettingsTab> tabs = {SettingsTab::home, SettingsTab::agents, SettingsTab::activity,
                                     SettingsTab::lidClosed, SettingsTab::general};
    // Only the lid-closed tab is removed for the store edition; the remaining tabs keep their
    // order.
    if (edition_ == Edition::appStore) {
        std::erase(tabs, SettingsTab::lidClosed);
    }
    return tabs;
}

// The onboarding flag lives outside saveSettings, so it is neither written on each save nor
// blocked by loading or a dev run.
bool AppModel::onboardingDone() const {
    return services_.settings->boolean("onboardingDone");
}

void AppModel::setOnboardingDone(bool done) {
    services_.settings->setBool("onboardingDone", done);
    // Synced at once so the flag survives even if no other setting is saved afterwards.
    services_.settings->sync();
}

// MARK: - Settings members and their change observers

void AppModel::setSettings(const PolicySettings &settings) {
    // The save and the pass happen only when update reports a change; this setter runs the pass
    // without checking loading_.
    if (update(settings_, settings, &AppModel::settingsChanged)) {
        saveSettings();
        evaluate();
    }
}

void AppModel::setNoWakeAgents(std::set<AgentKind> agents) {
    // Unlike setSettings, the pass is skipped while loading.
    if (update(noWakeAgents_, std::move(agents), &AppModel::noWakeAgentsChanged)) {
        saveSettings();
        if (!loading_) {
            evaluate();
        }
    }
}

void AppModel::setKeepScreenOn(bool on) {
    // The value lives in the lid handling's preferences, not in the controller; a change is
    // followed by a pass.
    if (update(lid_.preferences().keepScreenOn, on, &AppModel::keepScreenOnChanged)) {
        saveSettings();
        evaluate();
    }
}

void AppModel::setAppearance(Appearance appearance) {
    if (update(appearance_, appearance, &AppModel::appearanceChanged)) {
        saveSettings();
        applyAppearance();
    }
}

void AppModel::setManualDefault(double seconds) {
    // Only saved: the default length is read when manual mode starts and does not affect the
    // current decision.
    if (update(manualDefault_, seconds, &AppModel::manualDefaultChanged)) {
        saveSettings();
    }
}

void AppModel::setSafetyAlerts(bool on) {
    if (update(safetyAlerts_, on, &AppModel::safetyAlertsChanged)) {
        saveSettings();
    }
}

void AppModel::setScreenOffOnLidClose(bool on) {
    // The lid preferences below are only saved, with no pass; the lid handling reads them when it
    // acts.
    if (update(lid_.preferences().screenOffOnLidClose, on, &AppModel::screenOffOnLidCloseChanged)) {
        saveSettings();
    }
}

void AppModel::setExternalOffOnLidClose(bool on) {
    if (update(lid_.preferences().externalOffOnLidClose, on, &AppModel::externalOffOnLidCloseChanged)) {
        saveSettings();
    }
}

void AppModel::setLidClosedChime(bool on) {
    if (update(lid_.preferences().lidClosedChime, on, &AppModel::lidClosedChimeChanged)) {
        saveSettings();
    }
}

void AppModel::setShowInDock(bool show) {
    if (update(showInDock_, show, &AppModel::showInDockChanged)) {
        saveSettings();
        // The dock callback runs only when one is set.
        if (onDockVisibilityChanged) {
            onDockVisibilityChanged();
        }
    }
}

void AppModel::setShortcutsEnabled(bool on) {
    if (update(shortcutsEnabled_, on, &AppModel::shortcutsEnabledChanged)) {
        saveSettings();
        // Keys are registered or unregistered only when a hotkey backend exists; the flag is saved
        // either way.
        if (hotKeys_) {
            if (on) {
                hotKeys_->registerKeys();
            } else {
                hotKeys_->unregisterKeys();
            }
        }
    }
}

} // namespace pelimor
