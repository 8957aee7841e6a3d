#include "PelimorApp/AppServices.h"

#include "PelimorApp/DescriptorWatch.h"
#include "PelimorApp/HelperClient.h"
#include "PelimorApp/HookServerListener.h"
#include "PelimorApp/IniSettingsStore.h"
#include "PelimorApp/LogindSleepWatch.h"
#include "PelimorCore/ActivityLog.h"
#include "PelimorCore/HookToken.h"
#include "PelimorCore/Pelimor.h"
#include "platform/desktop/FileManager.h"
#include "platform/display/DisplayControl.h"
#include "platform/display/ExternalDisplays.h"
#include "platform/fs/FileInfo.h"
#include "platform/hotkeys/DesktopHotKeys.h"
#include "platform/lid/ClamshellObserver.h"
#include "platform/log/SystemLog.h"
#include "platform/notify/NotificationSettings.h"
#include "platform/notify/Notifier.h"
#include "platform/paths/UserFolders.h"
#include "platform/proc/ProcessLiveness.h"
#include "platform/process/ProcessCommandRunner.h"

#include <QCoreApplication>
#include <thread>
#include <unistd.h>

namespace pelimor {

namespace {

/// The process runner for the display commands, handing their completions to the main queue. Its
/// default time limit keeps a command that hangs (a wedged compositor, a bus that never answers)
/// from holding the display sleeper up; their standard error tells the sleeper nothing its exit
/// status does not, so it is discarded.
class QueuedCommandRunner final : public CommandRunning {
public:
    explicit QueuedCommandRunner(std::shared_ptr<MainQueue> queue)
        : runner_([queue](std::function<void()> work) { queue->post(std::move(work)); }) {}

    void run(const std::string &path, const std::vector<std::string> &arguments,
             Completion completion) override {
        runner_.run(path, arguments, std::move(completion));
    }

private:
    platform::ProcessCommandRunner runner_;
};

/// The lid watcher with its bus connection driven by Qt's event loop.
class WatchedClamshell final : public Observation {
public:
    explicit WatchedClamshell(std::unique_ptr<platform::ClamshellObserver> observer)
        : observer_(std::move(observer)),
          watch_(observer_->fd(), [observer = observer_.get()] { return observer->process(); }) {}

private:
    std::unique_ptr<platform::ClamshellObserver> observer_;
    DescriptorWatch watch_;
};

/// A shortcut backend with a connection of its own, driven by Qt's event loop.
class WatchedHotKeys final : public HotKeys {
public:
    explicit WatchedHotKeys(std::unique_ptr<HotKeys> keys)
        : keys_(std::move(keys)), watch_(keys_->fd(), [keys = keys_.get()] { return keys->process(); }) {}

    void registerKeys() override { keys_->registerKeys(); }
    void unregisterKeys() override { keys_->unregisterKeys(); }
    std::vector<Action> registered() const override { return keys_->registered(); }
    int fd() const override { return keys_->fd(); }
    bool process() override { return keys_->process(); }

private:
    std::unique_ptr<HotKeys> keys_;
    DescriptorWatch watch_;
};

DisplaySleeper::Command command(const std::optional<platform::DisplayControl> &control, bool sleep) {
    if (!control) {
        return {};
    }
    const platform::DisplayCommand &chosen = sleep ? control->sleep : control->wake;
    return {chosen.path, chosen.arguments};
}

} // namespace

bool AppServices::isDevRunArguments(const QStringList &arguments) {
    for (const QString &argument : arguments) {
        if (argument == "--render-previews" || argument == "--render-app-icon" ||
            argument == "--render-favicon" || argument == "--dump-menu") {
            return true;
        }
    }
    return false;
}

std::string AppServices::notificationSettingsAddress(std::string_view bundleID) {
    return "notifications?id=" + std::string(bundleID);
}

AppServices AppServices::linuxDefaults(Edition edition, const QStringList &arguments) {
    AppServices services;
    services.clock = std::make_shared<RealClock>();
    auto queue = std::make_shared<QtMainQueue>();
    services.queue = queue;
    services.calendar = [] { return Calendar::current(); };
    services.settings = std::make_shared<IniSettingsStore>(IniSettingsStore::defaultPath(bundleID(edition)));
    const auto powerReadings = std::make_shared<platform::SystemPowerReadings>();
    services.powerReadings = powerReadings;
    services.inhibitors = std::make_shared<platform::SystemInhibitorListing>();
    // The process's assertions have no state of their own; share the one instance without owning it.
    services.assertions = std::shared_ptr<platform::PowerAssertions>(&platform::systemPowerAssertions(),
                                                                     [](platform::PowerAssertions *) {});
    services.processes = std::make_shared<platform::ProcProcessTable>();
    services.processIsGone = [](std::int32_t pid) { return platform::processIsGone(pid); };
    services.pidNamespace = platform::ownPidNamespace();
    // pkexec waits for a person to type a password, so its run answers whenever it ends.
    services.helper = std::make_shared<HelperClient>(
        HelperClient::Loop{
            [queue](std::function<void()> work) { queue->post(std::move(work)); },
            [queue](double seconds, std::function<void()> work) { queue->after(seconds, std::move(work)); }},
        HelperClient::childProcessRunner(
            [queue](std::function<void()> work) { queue->post(std::move(work)); }),
        HelperClient::Installation::built(), HelperClient::currentExecutable());
    // Read once: an application installed later is named by its program until the next start.
    services.desktopApplications = platform::readDesktopApplications(platform::applicationFolders());
    services.processID = static_cast<std::int32_t>(::getpid());
    services.loginItem =
        std::make_shared<AutostartLoginItem>(AutostartLoginItem::standard(bundleID(edition)));
    services.applicationFolders = ApplicationFolders::standard(platform::realHomeDirectory());
    services.activityLogPath = ActivityLog::defaultURL();
    const auto &control = platform::sessionDisplayControl();
    services.displays = Displays{
        .runner = std::make_shared<QueuedCommandRunner>(queue),
        .externalAsleep = [] { return platform::externalDisplaysAsleep(); },
        .sleepCommand = command(control, true),
        .wakeCommand = command(control, false),
    };
    services.isDevRun = isDevRunArguments(arguments);
    services.home = platform::realHomeDirectory();
    std::error_code ec;
    services.applicationPath = std::filesystem::read_symlink("/proc/self/exe", ec);
    services.hookToolPath = installedHookTool(services.applicationPath);
    if (!services.isDevRun && !platform::isExecutableFile(services.hookToolPath)) {
        // The Agents tab can list no agent without it; say where it was looked for.
        platform::systemLog("Pelimor: no hook tool at " + services.hookToolPath.string() +
                            ", so no agent can be connected; install Pelimor again");
    }
    // The file manager may be started by the bus for this call: wait for it away from the main thread.
    services.revealFile = [](const std::filesystem::path &file) {
        std::thread([file] { platform::revealInFileManager(file); }).detach();
    };
    services.observeSystemSleep = logindSleepObserving(queue);
    services.terminate = [] { QCoreApplication::quit(); };

    services.notifier = std::make_shared<platform::Notifier>("Pelimor", std::string(bundleID(edition)));
    // The desktop has one notification settings page and no per-application address, so only the
    // address of that page opens anything.
    const auto runner = services.displays.runner;
    services.openSystemSettings =
        [runner, page = notificationSettingsAddress(bundleID(edition))](const std::string &address) {
            if (address != page) {
                return;
            }
            platform::openNotificationSettings(
                [runner](const std::string &path, const std::vector<std::string> &arguments) {
                    runner->run(path, arguments, [](std::optional<std::int32_t>) {});
                });
        };
    services.displayAndInput = std::make_shared<platform::SystemDisplayAndInputState>();
    services.chime = std::make_shared<platform::CanberraChime>();
    const auto post = [queue](std::function<void()> work) { queue->post(std::move(work)); };
    services.observeClamshell =
        [post, powerReadings](std::function<void()> lidChanged) -> std::unique_ptr<Observation> {
        // The readings keep logind's lid until their own connection hears of a change; this
        // watcher's connection may hear first, and the pass it asks for must not read the old lid.
        auto observer = platform::ClamshellObserver::create(
            [powerReadings, lidChanged = std::move(lidChanged)] {
                powerReadings->forgetLid();
                lidChanged();
            },
            post);
        if (!observer) {
            return nullptr;
        }
        return std::make_unique<WatchedClamshell>(std::move(observer));
    };
    services.makeHotKeys = [post](HotKeys::OnAction onAction) -> std::unique_ptr<HotKeys> {
        return std::make_unique<WatchedHotKeys>(platform::makeHotKeys(std::move(onAction), post));
    };
    const std::optional<std::string> portProblem = Pelimor::hookPortProblem();
    if (portProblem && !services.isDevRun) {
        platform::systemLog("Pelimor: " + HookServerListener::invalidPortText(*portProblem));
    }
    services.makeHookListener = HookServerListener::factory(portProblem);
    // Without a port the listener reports the problem and never listens, so 0 binds nothing.
    services.hookPort = Pelimor::hookPort().value_or(0);
    services.hookTokenURL = HookToken::ownURL();
    return services;
}

std::filesystem::path AppServices::installedHookTool(const std::filesystem::path &application) {
    if (!application.is_absolute()) {
        return {}; // never a tool found relative to the working folder
    }
    return application.parent_path().parent_path() / "libexec" / "pelimor" / "pelimor-hook";
}

} // namespace pelimor
