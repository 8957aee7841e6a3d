#pragma once
// A controller on fakes, for scenario tests: every system service is a fake, time is a fake clock,
// and the main queue runs delays and timers only when the test moves the clock.
//
//   AppHarness h;                          // fakes only; nothing started yet
//   h.settings().setBool("agentOn", true); // the state the controller starts from
//   AppModel &model = h.start();           // start-up runs, ending with its first pass
//   h.advance(2);                          // the 2-second timer fires: one more pass
//   EXPECT_EQ(h.passes(), 2);
//
// Agents live in a temporary home folder (`home()`); the hook tool the controller writes into their
// hooks exists only after `installHookTool()`. The revealed files are journaled as "reveal <path>".
//
// The clock starts at 10:00 on Wednesday 4 March 2026 in Europe/Berlin (the controller's calendar
// zone); `local(...)` gives other wall-clock times in that zone.

#include "PelimorApp/AppModel.h"
#include "platform/proc/FakeProcessTable.h"
#include "tests/app/support/AppFakes.h"
#include "tests/app/support/FakeClock.h"
#include "tests/app/support/FakeMainQueue.h"
#include "tests/app/support/FakeSettingsStore.h"
#include "tests/app/support/Journal.h"
#include "tests/support/TempFolder.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelimor::testing {

class AppHarness {
public:
    struct Options {
        Edition edition = Edition::direct;
        bool isDevRun = false;
        std::string timeZone = "Europe/Berlin";
        /// Hand the controller an update checker.
        bool withUpdater = true;
        /// Give the controller factories for the watchers and the hot keys.
        bool withObservers = true;
    };

    AppHarness();
    explicit AppHarness(Options options);
    ~AppHarness();
    AppHarness(const AppHarness &) = delete;
    AppHarness &operator=(const AppHarness &) = delete;

    /// Builds the controller on the fakes as they are now; start-up ends with its first pass.
    AppModel &start();
    /// The running controller.
    AppModel &model();
    /// Destroys the controller; the fakes, the clock and the stored preferences stay.
    void stop();
    /// `stop()`, then `start()`: a relaunch.
    AppModel &restart();

    /// Moves the clock, running due timers, delays and posted work on the way.
    void advance(TimeInterval seconds);
    /// Runs posted work and due delays without moving the clock.
    void runPending();
    /// Moves the clock forward to `date` (not back), as `advance` does.
    void advanceTo(Date date);

    Date now() const { return clock_->now(); }
    Calendar calendar() const { return Calendar(options_.timeZone); }
    /// A wall-clock time in the controller's zone.
    Date local(int year, int month, int day, int hour, int minute, int second = 0) const;

    /// Passes that ran to their end since the controller was started.
    int passes() const { return passes_; }
    /// The activity log's entries of one kind, oldest first: a mode's own lines apart from the
    /// lines its passes add.
    std::vector<ActivityEntry> entries(ActivityEntry::Kind kind);

    const Options &options() const { return options_; }
    /// The services the next `start()` hands over; change them before starting.
    AppServices &services() { return services_; }
    Journal &journal() { return *journal_; }
    FakeClock &clock() { return *clock_; }
    FakeMainQueue &queue() { return *queue_; }
    FakeSettingsStore &settings() { return *settings_; }
    FakePowerReadings &power() { return *power_; }
    FakeAssertions &assertions() { return *assertions_; }
    FakeHelperLink &helper() { return *helper_; }
    FakeNotifier &notifier() { return *notifier_; }
    /// The displays and input idle time; the display sleeper asks it whether the external displays
    /// are asleep, too.
    FakeDisplayAndInputState &displayAndInput() { return *displayAndInput_; }
    platform::FakeChime &chime() { return *chime_; }
    /// Runs the display commands: "/usr/bin/display-off" and "/usr/bin/display-on".
    FakeCommandRunner &displayCommands() { return *displayCommands_; }
    /// The addresses the controller asked to open in the desktop's settings.
    const std::vector<std::string> &openedSettings() const { return openedSettings_; }
    FakeLoginItem &loginItem() { return *loginItem_; }
    FakeUpdater &updater() { return *updater_; }
    FakeSaveDialog &saveDialog() { return *saveDialog_; }
    /// How often the controller ended the application.
    int terminations() const { return static_cast<int>(journal_->count("app.terminate")); }
    /// The process table the controller reads; a process not in it counts as ended.
    platform::FakeProcessTable &processes() { return *processes_; }
    /// The pid namespace the controller sees the table in.
    static constexpr std::uint64_t pidNamespace = 4026531836;
    /// The locks logind lists.
    FakeInhibitors &inhibitors() { return *inhibitors_; }
    /// The listener the controller made last; null before start, in a render run, or when its
    /// start threw. Gone (null again) once the controller drops it.
    FakeHookListener *listener() { return listener_; }
    /// How many listeners the controller made.
    int listenersMade() const { return listenersMade_; }
    /// Listeners made from now on throw this from their start, until it is cleared.
    std::optional<std::string> listenerStartError;
    /// The hook token's file the controller is given; the hook-event log goes beside it. The
    /// folder exists, as after the real listener's first start.
    std::filesystem::path tokenURL() const { return root_.path() / "data" / "Pelimor" / "hook-token"; }
    std::filesystem::path hookEventLogURL() const { return tokenURL().parent_path() / "hook-events.log"; }
    /// What the user's helper installation does until the user approves it.
    void awaitHelperApproval() { model().awaitingHelperApproval_ = true; }
    /// The hot keys the controller made last; null before or in a render run.
    FakeHotKeys *hotKeys() { return hotKeys_; }

    // The handlers the controller gave its watchers (empty before start or without watchers).
    // They stay callable after the controller is gone, as the system's would.
    const std::function<void()> &activationHandler() const { return activation_; }
    const std::function<void()> &willSleepHandler() const { return willSleep_; }
    const std::function<void()> &didWakeHandler() const { return didWake_; }
    const std::function<void()> &clamshellHandler() const { return clamshell_; }

    FakeFolderChooser &folderChooser() { return *folderChooser_; }
    /// Where the controller writes and removes hooks: at once unless the test holds the jobs.
    FakeBackgroundWork &hookWork() { return *hookWork_; }
    /// Where the controller weighs the agents' settings files at each process scan: at once unless
    /// the test holds the jobs.
    FakeBackgroundWork &evidenceWork() { return *evidenceWork_; }
    /// Claude Code's managed settings as the controller is told to look for them: under the
    /// temporary root, never the machine's own. Nothing is there unless a test writes it.
    std::filesystem::path claudeManagedSettings() const {
        return root_.path() / "etc/claude-code/managed-settings.json";
    }

    /// The user's home folder, empty under the temporary root: agents' configuration files go here.
    const std::filesystem::path &home() const { return services_.home; }
    /// Puts an executable hook tool where the controller looks for it; without one no agent can be
    /// connected. The path is `services().hookToolPath`.
    void installHookTool();
    /// A second copy of the hook tool somewhere else, as another installed copy of the application
    /// would have; its path.
    std::filesystem::path installOtherHookTool();
    /// Writes a file under the home folder, creating its folders.
    void writeHomeFile(const std::string &relative, std::string_view contents);
    /// A file under the home folder, byte for byte; none when it does not exist.
    std::optional<std::string> homeFile(const std::string &relative) const;

    /// The application folders the other edition is looked for in, under a temporary root.
    const ApplicationFolders &applicationFolders() const { return services_.applicationFolders; }
    /// Writes an edition's desktop entry into `folder`.
    static void installEntry(const std::filesystem::path &folder, Edition edition);
    const TempFolder &root() const { return root_; }

private:
    Options options_;
    TempFolder root_;
    std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
    std::shared_ptr<FakeClock> clock_;
    std::shared_ptr<FakeMainQueue> queue_;
    std::shared_ptr<FakeSettingsStore> settings_;
    std::shared_ptr<FakePowerReadings> power_;
    std::shared_ptr<FakeAssertions> assertions_;
    std::shared_ptr<FakeHelperLink> helper_;
    std::shared_ptr<FakeNotifier> notifier_;
    std::shared_ptr<FakeDisplayAndInputState> displayAndInput_;
    std::shared_ptr<platform::FakeChime> chime_;
    std::shared_ptr<FakeCommandRunner> displayCommands_;
    std::vector<std::string> openedSettings_;
    std::shared_ptr<FakeLoginItem> loginItem_;
    std::shared_ptr<FakeUpdater> updater_;
    std::shared_ptr<FakeSaveDialog> saveDialog_ = std::make_shared<FakeSaveDialog>();
    std::shared_ptr<platform::FakeProcessTable> processes_;
    std::shared_ptr<FakeFolderChooser> folderChooser_;
    std::shared_ptr<FakeBackgroundWork> hookWork_ = std::make_shared<FakeBackgroundWork>();
    std::shared_ptr<FakeBackgroundWork> evidenceWork_ = std::make_shared<FakeBackgroundWork>();
    std::shared_ptr<FakeInhibitors> inhibitors_;
    AppServices services_;
    FakeHookListener *listener_ = nullptr;
    int listenersMade_ = 0;
    FakeHotKeys *hotKeys_ = nullptr;
    std::function<void()> activation_;
    std::function<void()> willSleep_;
    std::function<void()> didWake_;
    std::function<void()> clamshell_;
    std::unique_ptr<AppModel> model_;
    int passes_ = 0;
};

} // namespace pelimor::testing
