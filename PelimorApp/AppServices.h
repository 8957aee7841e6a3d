#pragma once
// Everything the controller needs of the system, handed to it in one bundle at construction: the
// Linux implementations for the application, fakes for tests. The controller never opens a bus
// connection, a file of the system or a timer of its own beyond these.

#include "PelimorApp/Appearance.h"
#include "PelimorApp/ApplicationFolders.h"
#include "PelimorApp/BackgroundWork.h"
#include "PelimorApp/Clock.h"
#include "PelimorApp/Edition.h"
#include "PelimorApp/FolderChoosing.h"
#include "PelimorApp/HelperLink.h"
#include "PelimorApp/HookListener.h"
#include "PelimorApp/HotKeys.h"
#include "PelimorApp/LoginItem.h"
#include "PelimorApp/MainQueue.h"
#include "PelimorApp/Observation.h"
#include "PelimorApp/SafetyNotifying.h"
#include "PelimorApp/SaveDialog.h"
#include "PelimorApp/SettingsStore.h"
#include "PelimorCore/AgentHookReach.h"
#include "PelimorCore/CommandRunning.h"
#include "PelimorCore/DisplaySleeper.h"
#include "PelimorCore/SettingsFileFacts.h"
#include "PelimorCore/util/Calendar.h"
#include "platform/dbus/LogindInhibitor.h"
#include "platform/desktop/DesktopApplications.h"
#include "platform/desktop/DisplayAndInputState.h"
#include "platform/power/PowerAssertions.h"
#include "platform/power/PowerReadings.h"
#include "platform/proc/ProcessTable.h"
#include "platform/sound/Chime.h"

#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelimor {

struct AppServices {
    /// How the display sleeper reaches the displays.
    struct Displays {
        std::shared_ptr<CommandRunning> runner;
        DisplaySleeper::ExternalAsleep externalAsleep;
        DisplaySleeper::Command sleepCommand;
        DisplaySleeper::Command wakeCommand;
    };

    std::shared_ptr<Clock> clock;
    std::shared_ptr<MainQueue> queue;
    /// The calendar Manual mode's clock times are read in: the user's, asked afresh each time so that
    /// a change of time zone takes effect.
    std::function<Calendar()> calendar;
    std::shared_ptr<SettingsStore> settings;
    std::shared_ptr<platform::PowerReadings> powerReadings;
    std::shared_ptr<platform::InhibitorListing> inhibitors;
    std::shared_ptr<platform::PowerAssertions> assertions;
    std::shared_ptr<platform::ProcessTable> processes;
    /// True only when the system says no process has an identifier (`platform::processIsGone`);
    /// empty: never.
    std::function<bool(std::int32_t pid)> processIsGone;
    /// The pid namespace `processes` and `processIsGone` see; none: agent processes named by the
    /// hook tool are never looked up.
    std::optional<std::uint64_t> pidNamespace;
    /// The installed desktop applications: they name the terminal or editor an agent runs in, and
    /// the other applications that keep the computer awake.
    std::vector<platform::DesktopApplication> desktopApplications;
    /// This process, whose own sleep locks are never another application's.
    std::int32_t processID = 0;
    std::shared_ptr<HelperLink> helper;
    /// None: the controller makes the default one.
    std::shared_ptr<SafetyNotifying> notifier;
    /// Opens the desktop's settings page at an address the controller builds; may be absent.
    std::function<void(const std::string &address)> openSystemSettings;
    /// Whether external displays are connected or asleep, and the user's idle time.
    std::shared_ptr<platform::DisplayAndInputState> displayAndInput;
    /// The sound of the lid closing while the computer stays awake.
    std::shared_ptr<platform::Chime> chime;
    std::shared_ptr<LoginItem> loginItem;
    /// Where the other edition counts as installed.
    ApplicationFolders applicationFolders;
    /// The activity log's file; none keeps the log in memory.
    std::optional<std::filesystem::path> activityLogPath;
    Displays displays;
    /// A developer render run: no hook listener, no hot keys, no preference writes.
    bool isDevRun = false;

    // Pieces the application's shell and its system watchers plug in. Each may be absent: the
    // controller then goes without it (a lid change is still seen by the 2-second pass).

    /// Makes the hook listener; never called in a developer render run.
    HookListener::Factory makeHookListener;
    /// The port the hook listener listens on.
    std::uint16_t hookPort = 0;
    /// The hook token's file; the debug log of hook events lives beside it.
    std::filesystem::path hookTokenURL;
    ActivationObserving observeActivation;
    SleepObserving observeSystemSleep;
    ClamshellObserving observeClamshell;
    /// Makes the global shortcuts with the controller's handler; never called in a render run.
    std::function<std::unique_ptr<HotKeys>(HotKeys::OnAction)> makeHotKeys;
    /// Sets the application-wide colour scheme.
    std::function<void(Appearance)> applyAppearance;
    /// Asks where the activity log is exported to; without one, exporting does nothing.
    std::shared_ptr<SaveDialog> saveDialog;
    /// Ends the application through its normal termination (which records the open tab first).
    std::function<void()> terminate;

    // Agent connection.

    /// The user's real home folder, which holds the agents' configuration files.
    std::filesystem::path home;
    /// The running program. Hooks are not repaired while it runs from a temporary place.
    std::filesystem::path applicationPath;
    /// The hook tool beside the application, written into the agents' hooks; used only while it is
    /// an executable regular file.
    std::filesystem::path hookToolPath;
    /// The chooser in which the app-store edition asks for an agent's folder; none refuses every
    /// folder not granted yet.
    std::shared_ptr<FolderChoosing> folderChooser;
    /// Shows a file selected in the desktop's file manager, without waiting for it.
    std::function<void(const std::filesystem::path &)> revealFile;
    /// Where the agents' hooks are written and removed, away from the main thread (a write waits
    /// while another program has the agent's file open for writing); none: a thread of the
    /// controller's own, started by its first job.
    std::shared_ptr<BackgroundWork> hookWork;

    // What the agents' own configuration says of their hooks.

    /// Where the settings files each agent process reads are weighed at each process scan, away from
    /// the main thread (any of them may be a cloned project's, of any size); none: a thread of the
    /// controller's own, started by its first job.
    std::shared_ptr<BackgroundWork> evidenceWork;
    /// How those files are looked at and read.
    SettingsFileFacts::Files settingsFiles = SettingsFileFacts::Files::system();
    /// Claude Code's managed settings, which the machine's administrator writes for every user and
    /// which may turn every hook off; empty: none are looked for.
    std::filesystem::path claudeManagedSettings{std::string(AgentHookReach::claudeManagedSettings)};

    /// The address of the desktop's notification settings for the application `bundleID`: the page the
    /// controller asks `openSystemSettings` for when the user turned its notifications off.
    static std::string notificationSettingsAddress(std::string_view bundleID);

    /// The Linux services for a controller of `edition`, on the main thread's Qt event loop.
    /// `arguments` are the process's, which decide whether this is a developer render run.
    static AppServices linuxDefaults(Edition edition, const QStringList &arguments);

    /// True when the arguments ask for one of the render modes.
    static bool isDevRunArguments(const QStringList &arguments);

    /// The hook tool of an installed tree: "<prefix>/libexec/pelimor/pelimor-hook" for the
    /// application "<prefix>/bin/pelimor".
    static std::filesystem::path installedHookTool(const std::filesystem::path &application);
};

} // namespace pelimor
