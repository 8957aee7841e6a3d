/*
 * Builds a scenario-test controller on fakes. The constructor makes each fake and wires them into
 * one AppServices bundle. The factories it installs record in the harness what the controller
 * later creates: the listener, the hot keys and the watcher handlers. start() hands that bundle to
 * a new AppModel and counts its evaluation passes; stop() and restart() destroy the model while
 * the fakes, the clock and the journal stay. Time moves only through advance, advanceTo and
 * runPending, which all drive the fake main queue, and the file helpers work under the temporary
 * root.
 */
#include "tests/app/support/AppHarness.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pelimor::testing {

namespace {

// Resolves a wall-clock time in the zone through Calendar; when the calendar yields no date, it
// throws invalid_argument instead of returning a made-up Date, so a test asking for such a time
// fails at once.
Date localDate(const std::string &zone, int year, int month, int day, int hour, int minute, int second) {
    const auto date = Calendar(zone).date({year, month, day, hour, minute, second});
    if (!date) {
        throw std::invalid_argument("no such local time");
    }
    return *date;
}

} // namespace

AppHarness::AppHarness() : AppHarness(Options{}) {}

AppHarness::AppHarness(Options options) : options_(std::move(options)) {
    // The clock is made first because the queue reads it for every due time; the start is local to
    // options_.timeZone, so another zone shifts the absolute start.
    clock_ = std::make_shared<FakeClock>(localDate(options_.timeZone, 2026, 3, 4, 10, 0, 0));
    queue_ = std::make_shared<FakeMainQueue>(clock_);
    // Settings, power readings, helper link, login item, updater and folder chooser share
    // journal_, so a test reads one ordered record of their calls.
    settings_ = std::make_shared<FakeSettingsStore>(journal_);
    power_ = std::make_shared<FakePowerReadings>(journal_);
    assertions_ = std::make_shared<FakeAssertions>();
    helper_ = std::make_shared<FakeHelperLink>(queue_, journal_);
    notifier_ = std::make_shared<FakeNotifier>();
    displayAndInput_ = std::make_shared<FakeDisplayAndInputState>();
    chime_ = std::make_shared<platform::FakeChime>();
    displayCommands_ = std::make_shared<FakeCommandRunner>(queue_);
    loginItem_ = std::make_shared<FakeLoginItem>(journal_);
    updater_ = std::make_shared<FakeUpdater>(journal_);
    processes_ = std::make_shared<platform::FakeProcessTable>();
    folderChooser_ = std::make_shared<FakeFolderChooser>(journal_);
    inhibitors_ = std::make_shared<FakeInhibitors>();

    services_.clock = clock_;
    services_.queue = queue_;
    // Captures a copy of the zone, so each call builds a fresh Calendar without touching options_.
    services_.calendar = [zone = options_.timeZone] { return Calendar(zone); };
    services_.settings = settings_;
    services_.powerReadings = power_;
    services_.inhibitors = inhibitors_;
    services_.assertions = assertions_;
    services_.processes = processes_;
    // A pid counts as gone exactly when the fake table lacks it; the lambda holds its own
    // shared_ptr to the table.
    services_.processIsGone = [processes = processes_](std::int32_t pid) {
        return !processes->processes.contains(pid);
    };
    services_.pidNamespace = pidNamespace;
    services_.desktopApplications = {
        {.name = "Firefox", .program = "firefox"},
        {.name = "Videos", .program = "/usr/bin/totem"},
    };
    services_.processID = 4242;
    services_.helper = helper_;
    services_.notifier = notifier_;
    services_.loginItem = loginItem_;
    // Home and application folders both sit under root_, so nothing outside the temporary folder
    // is touched.
    services_.applicationFolders = ApplicationFolders::standard(root_.path() / "home", root_.path());
    services_.activityLogPath = std::nullopt;
    // Captures this, so the harness must outlive any controller that calls it; the destructor
    // stops the model first.
    services_.openSystemSettings = [this](const std::string &address) { openedSettings_.push_back(address); };
    services_.displayAndInput = displayAndInput_;
    services_.chime = chime_;
    services_.displays = AppServices::Displays{
        .runner = displayCommands_,
        .externalAsleep = [controls = displayAndInput_] { return controls->externalDisplaysAsleep(); },
        .sleepCommand = {"/usr/bin/display-off", {}},
        .wakeCommand = {"/usr/bin/display-on", {}},
    };
    services_.isDevRun = options_.isDevRun;
    services_.home = root_.path() / "home";
    // Home exists before start(), so tests can write agents' files beforehand.
    std::filesystem::create_directories(services_.home);
    services_.applicationPath = "/opt/pelimor/bin/pelimor";
    services_.hookToolPath = root_.path() / "prefix/libexec/pelimor/pelimor-hook";
    services_.folderChooser = folderChooser_;
    services_.hookWork = hookWork_;
    services_.evidenceWork = evidenceWork_;
    services_.claudeManagedSettings = claudeManagedSettings();

    // A copy of the shared pointer, so the lambdas below hold the journal by value.
    const auto journal = journal_;
    services_.hookPort = 47823;
    services_.hookTokenURL = tokenURL();
    std::filesystem::create_directories(tokenURL().parent_path());
    services_.makeHookListener = [this,
                                  journal](std::uint16_t port, HookListener::FailureCallback onFailure,
                                           HookListener::Handler handler) -> std::unique_ptr<HookListener> {
        // Each new listener is given the current listenerStartError.
        auto listener = std::make_unique<FakeHookListener>(port, std::move(onFailure), std::move(handler),
                                                           journal, listenerStartError);
        // listener_ is cleared only when the dying listener is still the latest one, so dropping
        // an older listener after a newer one was made keeps the newer pointer.
        listener->onDestroyed = [this](FakeHookListener *gone) {
            if (listener_ == gone) {
                listener_ = nullptr;
            }
        };
        listener_ = listener.get();
        // Counted when made, before any start, so a listener whose start throws still counts.
        ++listenersMade_;
        return listener;
    };
    // Without observers these factories stay unset, so the handler accessors stay empty and
    // hotKeys_ stays null.
    if (options_.withObservers) {
        services_.observeActivation = [this, journal](std::function<void()> handler) {
            journal->add("activation.observe");
            // The handler is kept in the harness, not in the observation, so a test can fire it
            // after the controller is gone.
            activation_ = std::move(handler);
            return std::make_unique<FakeObservation>("activation", journal);
        };
        services_.observeSystemSleep = [this, journal](std::function<void()> willSleep,
                                                       std::function<void()> didWake) {
            journal->add("systemSleep.observe");
            willSleep_ = std::move(willSleep);
            didWake_ = std::move(didWake);
            return std::make_unique<FakeObservation>("systemSleep", journal);
        };
        services_.observeClamshell = [this, journal](std::function<void()> handler) {
            journal->add("clamshell.observe");
            clamshell_ = std::move(handler);
            return std::make_unique<FakeObservation>("clamshell", journal);
        };
        services_.makeHotKeys = [this, journal](HotKeys::OnAction onAction) -> std::unique_ptr<HotKeys> {
            journal->add("hotKeys.make");
            auto keys = std::make_unique<FakeHotKeys>(std::move(onAction), journal);
            hotKeys_ = keys.get();
            return keys;
        };
    }
    services_.saveDialog = saveDialog_;
    // Only journals, so terminations() counts "app.terminate" lines and the test process keeps
    // running.
    services_.terminate = [journal] { journal->add("app.terminate"); };
    services_.applyAppearance = [journal](Appearance appearance) {
        // Journals "appearance.apply " followed by the appearance's raw value.
        journal->add("appearance.apply " + std::string(rawValue(appearance)));
    };
    services_.revealFile = [journal](const std::filesystem::path &file) {
        journal->add("reveal " + file.string());
    };
}

AppHarness::~AppHarness() {
    // Destroys the controller while the fakes and the callbacks that capture this are still alive.
    stop();
}

AppModel &AppHarness::start() {
    // A second start would replace a live controller, so it throws logic_error instead.
    if (model_) {
        throw std::logic_error("the controller is already running");
    }
    passes_ = 0;
    // Cleared so a pointer from an earlier run cannot survive a run that makes no hot keys.
    hotKeys_ = nullptr;
    // Start-up's own first pass counts too, so connect before the controller exists: it announces
    // its passes only through its signal, which needs an object. Count the first pass by hand.
    model_ =
        std::make_unique<AppModel>(options_.edition, options_.withUpdater ? updater_ : nullptr, services_);
    QObject::connect(model_.get(), &AppModel::evaluated, [this] { ++passes_; });
    // A model still loading has not run its first pass, which will arrive through evaluated;
    // otherwise the first pass already ran and counts as 1.
    passes_ = model_->loading() ? 0 : 1;
    return *model_;
}

// Throws logic_error before start or after stop, so entries() fails the same way.
AppModel &AppHarness::model() {
    if (!model_) {
        throw std::logic_error("the controller is not running");
    }
    return *model_;
}

void AppHarness::stop() {
    // Nothing tells the harness that the hot keys went with the model, so hotKeys_ is nulled by
    // hand.
    model_.reset();
    hotKeys_ = nullptr;
}

AppModel &AppHarness::restart() {
    stop();
    return start();
}

// Filters model().logEntries() by kind in their order; it throws when no controller runs.
std::vector<ActivityEntry> AppHarness::entries(ActivityEntry::Kind kind) {
    std::vector<ActivityEntry> picked;
    for (const ActivityEntry &entry : model().logEntries()) {
        if (entry.kind == kind) {
            picked.push_back(entry);
        }
    }
    return picked;
}

void AppHarness::advance(TimeInterval seconds) {
    queue_->advance(seconds);
}

void AppHarness::runPending() {
    queue_->runPending();
}

// Only forward: a date at or before now does nothing; with now at 10:00 and a date of 10:05 it
// advances 300 seconds.
void AppHarness::advanceTo(Date date) {
    if (date > clock_->now()) {
        advance(date - clock_->now());
    }
}

// Uses the harness's zone and throws as localDate does.
Date AppHarness::local(int year, int month, int day, int hour, int minute, int second) const {
    return localDate(options_.timeZone, year, month, day, hour, minute, second);
}

namespace {

// The script only exits 0; its permissions become owner read, write and execute alone, replacing
// any that the file had.
void writeExecutable(const std::filesystem::path &path) {
    TempFolder::write(path, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

} // namespace

void AppHarness::installHookTool() {
    writeExecutable(services_.hookToolPath);
}

std::filesystem::path AppHarness::installOtherHookTool() {
    // Lies outside the prefix of services_.hookToolPath, so a test can tell the two copies apart.
    const auto path = root_.path() / "other-copy/libexec/pelimor/pelimor-hook";
    writeExecutable(path);
    return path;
}

void AppHarness::writeHomeFile(const std::string &relative, std::string_view contents) {
    TempFolder::write(services_.home / relative, contents);
}

std::optional<std::string> AppHarness::homeFile(const std::string &relative) const {
    // Binary mode returns the bytes unchanged; a file that cannot be opened yields nullopt.
    std::ifstream in(services_.home / relative, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void AppHarness::installEntry(const std::filesystem::path &folder, Edition edition) {
    // The file is named after the edition's bundle ID plus ".desktop".
    TempFolder::write(folder / (std::string(bundleID(edition)) + ".desktop"),
                      "[Desktop Entry]\nType=Application\nName=Pelimor\nExec=pelimor\n");
}

} // namespace pelimor::testing
