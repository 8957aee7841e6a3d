/*
 * Assembles the services the Linux build runs on: the real clock, a Qt main queue, the system's
 * power, inhibitor, process and display sources, and the hook listener. The settings file and the
 * autostart entry are both named after the edition's bundle identifier. One queue is shared by the
 * helper link and the display command runner, so their work is posted back to it.
 * `isDevRunArguments` marks runs that only draw previews or dump the menu.
 */
#include "PelimorUI/AppServices.h"

#include "PelimorCore/ActivityLog.h"
#include "PelimorCore/HookToken.h"
#include "PelimorCore/Pelimor.h"
#include "PelimorUI/HookServerListener.h"
#include "PelimorUI/IniSettingsStore.h"
#include "platform/display/DisplayControl.h"
#include "platform/display/ExternalDisplays.h"
#include "platform/paths/UserFolders.h"
#include "platform/process/ProcessCommandRunner.h"

#include <unistd.h>

namespace pelimor {

namespace {

/// The process runner, handing its completions to the main queue.
class QueuedCommandRunner final : public CommandRunning {
public:
    // Each completion of the platform runner is posted to the queue instead of running where the
    // process finished. The lambda holds a shared pointer, so the queue lives at least as long as
    // the runner.
    explicit QueuedCommandRunner(std::shared_ptr<MainQueue> queue)
        : runner_([queue](std::function<void()> work) { queue->post(std::move(work)); }) {}

    void run(const std::string &path, const std::vector<std::string> &arguments,
             Completion completion) override {
        runner_.run(path, arguments, std::move(completion));
    }

private:
    platform::ProcessCommandRunner runner_;
};

// Takes the sleep or the wake command of the session's display control; with no control it returns
// an empty command.
DisplaySleeper::Command command(const std::optional<platform::DisplayControl> &control, bool sleep) {
    if (!control) {
        return {};
    }
    const platform::DisplayCommand &chosen = sleep ? control->sleep : control->wake;
    return {chosen.path, chosen.arguments};
}

} // namespace

// True when any argument is one of the four development flags; the position and any other
// arguments do not matter.
bool AppServices::isDevRunArguments(const QStringList &arguments) {
    for (const QString &argument : arguments) {
        if (argument == "--render-previews" || argument == "--render-app-icon" ||
            argument == "--render-favicon" || argument == "--dump-menu") {
            return true;
        }
    }
    return false;
}

AppServices AppServices::linuxDefaults(Edition edition, const QStringList &arguments) {
    AppServices services;
    services.clock = std::make_shared<RealClock>();
    auto queue = std::make_shared<QtMainQueue>();
    services.queue = queue;
    services.calendar = [] { return Calendar::current(); };
    // The path depends on the edition's bundle identifier, so each edition keeps its own settings
    // file.
    services.settings = std::make_shared<IniSettingsStore>(IniSettingsStore::defaultPath(bundleID(edition)));
    services.powerReadings = std::make_shared<platform::SystemPowerReadings>();
    services.inhibitors = std::make_shared<platform::SystemInhibitorListing>();
    // The process's assertions have no state of their own; share the one instance without owning it.
    services.assertions = std::shared_ptr<platform::PowerAssertions>(&platform::systemPowerAssertions(),
                                                                     [](platform::PowerAssertions *) {});
    services.processes = std::make_shared<platform::ProcProcessTable>();
    // Read once: an application installed later is named by its program until the next start.
    services.desktopApplications = platform::readDesktopApplications(platform::applicationFolders());
    // The process's own ID, narrowed to 32 bits.
    services.processID = static_cast<std::int32_t>(::getpid());
    // Whatever work this helper link posts runs on the same main queue as the display commands.
    services.helper = std::make_shared<UnavailableHelperLink>(
        [queue](std::function<void()> work) { queue->post(std::move(work)); });
    services.loginItem =
        std::make_shared<AutostartLoginItem>(AutostartLoginItem::defaultPath(bundleID(edition)));
    services.applicationFolders = ApplicationFolders::standard(platform::realHomeDirectory());
    services.activityLogPath = ActivityLog::defaultURL();
    // Both commands come from this one reading; a session with no display control gets two empty
    // commands.
    const auto &control = platform::sessionDisplayControl();
    services.displays = Displays{
        .runner = std::make_shared<QueuedCommandRunner>(queue),
        .externalAsleep = [] { return platform::externalDisplaysAsleep(); },
        .sleepCommand = command(control, true),
        .wakeCommand = command(control, false),
    };
    services.isDevRun = isDevRunArguments(arguments);
    services.makeHookListener = HookServerListener::factory();
    services.hookPort = Pelimor::hookPort();
    services.hookTokenURL = HookToken::ownURL();
    return services;
}

} // namespace pelimor
