#pragma once
// Fakes of the controller's system services. Each records what it was asked into the shared
// journal where the order of calls matters to a test.

#include "PelimorApp/BackgroundWork.h"
#include "PelimorApp/FolderChoosing.h"
#include "PelimorApp/HelperLink.h"
#include "PelimorApp/HookListener.h"
#include "PelimorApp/HotKeys.h"
#include "PelimorApp/LoginItem.h"
#include "PelimorApp/MainQueue.h"
#include "PelimorApp/Observation.h"
#include "PelimorApp/SafetyNotifying.h"
#include "PelimorApp/SaveDialog.h"
#include "PelimorApp/UpdateChecking.h"
#include "PelimorCore/CommandRunning.h"
#include "PelimorCore/PowerSnapshot.h"
#include "platform/dbus/LogindInhibitor.h"
#include "platform/desktop/FakeDisplayAndInputState.h"
#include "platform/notify/FakeSafetyNotifier.h"
#include "platform/power/PowerAssertions.h"
#include "platform/power/PowerReadings.h"
#include "tests/app/support/Journal.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelimor::testing {

/// Readings that give `state` back as the power monitor will read it.
class FakePowerReadings final : public platform::PowerReadings {
public:
    explicit FakePowerReadings(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}

    /// On mains at 80 %, nominal, lid open.
    PowerSnapshot state{.onAC = true, .batteryPercent = 80};
    int reads = 0;

    std::optional<platform::PowerSourcesInfo> powerSources() override {
        ++reads;
        journal_->add("power.read");
        platform::PowerSourcesInfo info{.onBatteryPower = !state.onAC};
        if (state.batteryPercent) {
            info.sources.push_back({.name = "BAT0",
                                    .type = "Battery",
                                    .internalBattery = true,
                                    .currentCapacity = *state.batteryPercent,
                                    .maxCapacity = 100});
        }
        return info;
    }
    int thermalState() override { return rawValue(state.thermal); }
    std::optional<bool> lidClosed() override { return state.lidClosed; }
    bool lowPowerMode() override { return state.lowPowerMode; }

private:
    std::shared_ptr<Journal> journal_;
};

class FakeInhibitors final : public platform::InhibitorListing {
public:
    std::optional<std::vector<platform::LogindInhibitor>> inhibitors =
        std::vector<platform::LogindInhibitor>{};
    std::optional<std::vector<platform::LogindInhibitor>> listInhibitors() override { return inhibitors; }
};

/// Grants assertions while `grant` is set and counts the ones held, in all and by type.
class FakeAssertions final : public platform::PowerAssertions {
public:
    struct Held final : platform::HeldAssertion {
        Held(std::shared_ptr<int> live, std::shared_ptr<std::map<std::string, int>> byType, std::string type,
             std::shared_ptr<bool> honoured, std::shared_ptr<std::map<std::string, int>> asks)
            : live_(std::move(live)), byType_(std::move(byType)), type_(std::move(type)),
              honoured_(std::move(honoured)), asks_(std::move(asks)) {
            ++*live_;
            ++(*byType_)[type_];
        }
        ~Held() override {
            --*live_;
            --(*byType_)[type_];
        }
        bool isHonoured() const override {
            ++(*asks_)[type_];
            return *honoured_;
        }
        std::shared_ptr<int> live_;
        std::shared_ptr<std::map<std::string, int>> byType_;
        std::string type_;
        std::shared_ptr<bool> honoured_;
        std::shared_ptr<std::map<std::string, int>> asks_;
    };

    std::shared_ptr<int> live = std::make_shared<int>(0);
    /// Every assertion asked for, granted or not: "<type>: <name>".
    std::vector<std::string> names;
    bool grant = true;

    std::unique_ptr<platform::HeldAssertion> create(std::string_view type, std::string_view name) override {
        names.push_back(std::string(type) + ": " + std::string(name));
        if (!grant) {
            return nullptr;
        }
        auto honoured = std::make_shared<bool>(true);
        issued_.push_back(honoured);
        return std::make_unique<Held>(live, byType_, std::string(type), std::move(honoured), asks_);
    }

    /// How often the controller asked whether an assertion of `type` still holds: on the system's
    /// lock, each ask polls logind's pipe.
    int honouredAsks(std::string_view type) const {
        const auto it = asks_->find(std::string(type));
        return it == asks_->end() ? 0 : it->second;
    }

    /// How many assertions of `type` are held now.
    int held(std::string_view type) const {
        const auto it = byType_->find(std::string(type));
        return it == byType_->end() ? 0 : it->second;
    }
    /// The system drops every assertion it granted so far, as logind does when it goes away.
    void dropAll() {
        for (const auto &honoured : issued_) {
            *honoured = false;
        }
    }

private:
    std::shared_ptr<std::map<std::string, int>> byType_ = std::make_shared<std::map<std::string, int>>();
    std::shared_ptr<std::map<std::string, int>> asks_ = std::make_shared<std::map<std::string, int>>();
    std::vector<std::shared_ptr<bool>> issued_;
};

/// A helper in the state the test sets; calls answer `answer` on the next turn of the main queue.
class FakeHelperLink final : public HelperLink {
public:
    FakeHelperLink(std::shared_ptr<MainQueue> queue, std::shared_ptr<Journal> journal)
        : queue_(std::move(queue)), journal_(std::move(journal)) {}

    Status state = Status::notInstalled();
    bool answer = true;
    /// A daemon that never answers: calls stay unanswered.
    bool silent = false;
    int statusReads = 0;
    /// The dates of every wake asked for, in order.
    std::vector<Date> wakes;
    /// What registration and its removal answer; none is success.
    std::optional<std::string> registrationError;

    Status status() override {
        ++statusReads;
        return state;
    }
    void install(Done done) override { finish("helper.install", std::move(done)); }
    void uninstall(Done done) override { finish("helper.uninstall", std::move(done)); }
    void setLidMode(bool on, Answer reply) override {
        call(on ? "helper.lidMode on" : "helper.lidMode off", reply);
    }
    void heartbeat(Answer reply) override { call("helper.heartbeat", reply); }
    void sleepNow() override { journal_->add("helper.sleepNow"); }
    void scheduleWake(Date at, Answer reply) override {
        wakes.push_back(at);
        call("helper.scheduleWake", reply);
    }
    void cancelScheduledWake() override { journal_->add("helper.cancelScheduledWake"); }

private:
    void finish(std::string line, Done done) {
        journal_->add(std::move(line));
        queue_->post([done = std::move(done), error = registrationError] { done(error); });
    }
    void call(std::string line, Answer reply) {
        journal_->add(std::move(line));
        if (reply && !silent) {
            queue_->post([reply = std::move(reply), value = answer] { reply(value); });
        }
    }

    std::shared_ptr<MainQueue> queue_;
    std::shared_ptr<Journal> journal_;
};

using FakeNotifier = platform::FakeSafetyNotifier;
using platform::FakeDisplayAndInputState;

class FakeLoginItem final : public LoginItem {
public:
    explicit FakeLoginItem(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}

    bool enabled = false;

    bool isEnabled() const override {
        journal_->add("loginItem.read");
        return enabled;
    }
    void setEnabled(bool on) override {
        journal_->add(on ? "loginItem.on" : "loginItem.off");
        enabled = on;
    }

private:
    std::shared_ptr<Journal> journal_;
};

class FakeUpdater final : public UpdateChecking {
public:
    explicit FakeUpdater(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}

    bool available = true;
    bool automatic = false;
    int userChecks = 0;
    std::optional<std::string> pending;
    std::function<void()> onPendingChange;

    bool isAvailable() const override { return available; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override { automatic = on; }
    void checkForUpdates() override { ++userChecks; }
    std::optional<std::string> pendingUpdateVersion() const override { return pending; }
    void setOnPendingUpdateChange(std::function<void()> callback) override {
        journal_->add("updater.callback");
        onPendingChange = std::move(callback);
    }

    /// What a scheduled check does when it finds (or drops) an update.
    void findPending(std::optional<std::string> version) {
        pending = std::move(version);
        if (onPendingChange) {
            onPendingChange();
        }
    }

private:
    std::shared_ptr<Journal> journal_;
};

class FakeHotKeys final : public HotKeys {
public:
    FakeHotKeys(OnAction onAction, std::shared_ptr<Journal> journal)
        : onAction(std::move(onAction)), journal_(std::move(journal)) {}

    OnAction onAction;

    /// As the desktop's backends do: a second registration while registered changes nothing.
    void registerKeys() override {
        journal_->add("hotKeys.register");
        if (registered_.empty()) {
            registered_ = {Action::toggleManual, Action::toggleAgent};
        }
    }
    void unregisterKeys() override {
        journal_->add("hotKeys.unregister");
        registered_.clear();
    }
    std::vector<Action> registered() const override { return registered_; }
    /// The user pressed the shortcut.
    void press(Action action) { onAction(action); }

private:
    std::shared_ptr<Journal> journal_;
    std::vector<Action> registered_;
};

/// The user's answer to the save dialog, given in advance.
class FakeSaveDialog final : public SaveDialog {
public:
    std::optional<std::filesystem::path> choice;
    std::vector<std::string> proposedNames;

    std::optional<std::filesystem::path> chooseTextFile(const std::string &proposedName) override {
        proposedNames.push_back(proposedName);
        return choice;
    }
};

/// A watcher that journals when it stops.
class FakeObservation final : public Observation {
public:
    FakeObservation(std::string name, std::shared_ptr<Journal> journal)
        : name_(std::move(name)), journal_(std::move(journal)) {}
    ~FakeObservation() override { journal_->add(name_ + ".stop"); }

private:
    std::string name_;
    std::shared_ptr<Journal> journal_;
};

/// Display commands that end at once with `status`, through the main queue.
class FakeCommandRunner final : public CommandRunning {
public:
    explicit FakeCommandRunner(std::shared_ptr<MainQueue> queue) : queue_(std::move(queue)) {}

    std::vector<std::string> paths;
    /// None: the command would not start.
    std::optional<std::int32_t> status = 0;

    void run(const std::string &path, const std::vector<std::string> &, Completion completion) override {
        paths.push_back(path);
        queue_->post([completion = std::move(completion), status = status] { completion(status); });
    }

private:
    std::shared_ptr<MainQueue> queue_;
};

/// The folder chooser with the user's answer given by the test: by default the user allows the
/// folder the chooser opened in.
/// The hook worker of a test, on the test's own thread. Each job runs at once, with what it hands
/// back, as if the worker were instant; while `hold` is set, jobs wait until the test runs them.
class FakeBackgroundWork final : public BackgroundWork {
public:
    bool hold = false;

    void submit(Job job, Failure failed) override {
        jobs_.emplace_back(std::move(job), std::move(failed));
        if (!hold) {
            finish();
        }
    }

    /// Jobs given and not yet run.
    std::size_t waiting() const { return jobs_.size(); }

    /// Runs the first waiting job and then what it hands back; false when none waits.
    bool runOne() {
        if (jobs_.empty()) {
            return false;
        }
        auto [job, failed] = std::move(jobs_.front());
        jobs_.pop_front();
        std::function<void()> answer;
        try {
            answer = job();
        } catch (...) {
            if (failed) {
                answer = [failed = failed, error = std::current_exception()] { failed(error); };
            }
        }
        if (answer) {
            answer();
        }
        return true;
    }

    /// Runs every waiting job, in order, and the ones they lead to.
    void finish() {
        while (runOne()) {
        }
    }

private:
    std::deque<std::pair<Job, Failure>> jobs_;
};

class FakeFolderChooser final : public FolderChoosing {
public:
    explicit FakeFolderChooser(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}

    using Answer = std::function<std::optional<std::filesystem::path>(const Request &)>;
    Answer answer = [](const Request &request) {
        return std::optional<std::filesystem::path>(request.folder);
    };
    std::vector<Request> requests;

    /// Journals "folderChooser.show <folder>".
    std::optional<std::filesystem::path> chooseFolder(const Request &request) override {
        journal_->add("folderChooser.show " + request.folder.string());
        requests.push_back(request);
        return answer(request);
    }

private:
    std::shared_ptr<Journal> journal_;
};

/// A hook listener without a socket. The test plays the listener's thread: `ready`, `fail` and
/// `deliver` call the controller's callbacks directly, which hand their work to the main queue as
/// they would from the real listener's thread.
class FakeHookListener final : public HookListener {
public:
    FakeHookListener(std::uint16_t port, FailureCallback onFailure, Handler handler,
                     std::shared_ptr<Journal> journal, std::optional<std::string> startError)
        : port(port), onFailure(std::move(onFailure)), handler(std::move(handler)),
          journal_(std::move(journal)), startError_(std::move(startError)) {}
    ~FakeHookListener() override {
        if (onDestroyed) {
            onDestroyed(this);
        }
    }

    const std::uint16_t port;
    const FailureCallback onFailure;
    const Handler handler;
    std::optional<std::filesystem::path> tokenURL;
    bool stopped = false;
    /// Called when the controller drops the listener.
    std::function<void(FakeHookListener *)> onDestroyed;

    /// Journals "listener.start"; throws the start error the harness was given, as a token file
    /// that cannot be written does.
    void start(const std::filesystem::path &at) override {
        journal_->add("listener.start");
        tokenURL = at;
        if (startError_) {
            throw std::runtime_error(*startError_);
        }
    }
    /// Journals "listener.stop".
    void stop() override {
        journal_->add("listener.stop");
        stopped = true;
    }

    void ready() const {
        if (onReady) {
            onReady();
        }
    }
    void fail(const std::string &message) const { onFailure(message); }
    /// An accepted hook request.
    void deliver(AgentKind agent, std::string body,
                 std::optional<ProcessIdentity> agentProcess = std::nullopt) const {
        handler(agent, std::move(body), agentProcess);
    }

private:
    std::shared_ptr<Journal> journal_;
    std::optional<std::string> startError_;
};

} // namespace pelimor::testing
