// What the agents' own settings say of their hooks, as the controller weighs it at each process scan:
// every file read once per change however many processes read it, away from the main thread, within
// a bound past which a file says nothing; the conclusions of the scan before holding while a weighing
// is under way, and a process not weighed yet counting by its CPU.

#include "tests/app/support/AgentHookFiles.h"
#include "tests/app/support/AppHarness.h"
#include "tests/support/Eventually.h"

#include "platform/log/SystemLog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace pelimor;
using namespace pelimor::testing;
namespace fs = std::filesystem;

namespace {

bool keepAwakeHeld(AppHarness &h) {
    return h.assertions().held(SleepAssertion::keepAwakeType) == 1;
}

// Claude Code's hooks as an earlier run of the application connected them, and proved by an event.
void claudeConnected(AppHarness &h) {
    h.installHookTool();
    installerOf(h, AgentKind::claude).install();
    h.settings().setDictionary("hooksWrittenAt", QVariantMap{{"claude", (h.now() - 86400).secondsSince1970}});
    h.settings().setStringArray("hooksVerified", {"claude"});
}

// A Claude Code process opened from the user's shell in `project` a moment ago.
ProcessIdentity openClaude(AppHarness &h, platform::ProcessID pid, const fs::path &project) {
    h.processes().add(pid, 1, "/usr/bin/claude", {"claude"}, project.string(), h.now().secondsSince1970 - 5);
    h.processes().processes[pid].environment = {{"HOME", h.home().string()}};
    return ProcessIdentity{pid, h.processes().processes[pid].status->startTicks.value(),
                           AppHarness::pidNamespace};
}

// What its hooks send when it opens: from then on it waits for the user.
void reportsOpening(AppHarness &h, const ProcessIdentity &process, const fs::path &project) {
    h.listener()->deliver(AgentKind::claude,
                          R"({"hook_event_name":"SessionStart","session_id":"s)" +
                              std::to_string(process.pid) + R"(","cwd":")" + project.string() + R"("})",
                          process);
    h.runPending();
}

// Its interface repainting at 5 % of a core for `seconds`, the clock moved along `step` at a time.
void repaint(AppHarness &h, platform::ProcessID pid, TimeInterval seconds, TimeInterval step = 10) {
    for (TimeInterval done = 0; done < seconds; done += step) {
        h.processes().processes[pid].status->cpuSeconds += 0.05 * step;
        h.advance(step);
    }
}

/// The system's files, every read counted by path and by thread; shared, as a worker may still read.
struct CountedReads {
    std::mutex mutex;
    std::map<fs::path, int> reads;
    std::set<std::thread::id> threads;

    int of(const fs::path &file) {
        std::lock_guard lock(mutex);
        return reads[file];
    }
};

SettingsFileFacts::Files counted(const std::shared_ptr<CountedReads> &counts) {
    SettingsFileFacts::Files files = SettingsFileFacts::Files::system();
    files.read = [counts, read = files.read](const fs::path &file, std::size_t maxBytes) {
        {
            std::lock_guard lock(counts->mutex);
            ++counts->reads[file];
            counts->threads.insert(std::this_thread::get_id());
        }
        return read(file, maxBytes);
    };
    // The test writes its files a moment before the scans: as settled as any.
    files.changedRecently = [](const platform::FileVersion &) { return false; };
    return files;
}

/// The system's files, where reads of one file wait until the test lets them go, as on a network file
/// system whose server went away; every read counted by path.
struct HangingReads {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<fs::path> hangs;
    bool released = false;
    int waiting = 0;
    std::map<fs::path, int> reads;

    void hang(const fs::path &file) {
        std::lock_guard lock(mutex);
        hangs = file;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    }
    /// Waits, on the real clock, for a read to hang.
    bool hanging() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [this] { return waiting > 0; });
    }
    int of(const fs::path &file) {
        std::lock_guard lock(mutex);
        return reads[file];
    }
};

SettingsFileFacts::Files hanging(const std::shared_ptr<HangingReads> &state,
                                 const std::shared_ptr<int> &alive) {
    SettingsFileFacts::Files files = SettingsFileFacts::Files::system();
    files.read = [state, alive, read = files.read](const fs::path &file, std::size_t maxBytes) {
        {
            std::unique_lock lock(state->mutex);
            ++state->reads[file];
            if (state->hangs == file) {
                ++state->waiting;
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return state->released; });
                --state->waiting;
            }
        }
        return read(file, maxBytes);
    };
    files.changedRecently = [](const platform::FileVersion &) { return false; };
    return files;
}

} // namespace

TEST(AppModelHookEvidence, EachSettingsFileIsReadOncePerChangeHoweverManyProcessesReadIt) {
    const auto counts = std::make_shared<CountedReads>();
    AppHarness h;
    h.settings().setBool("agentOn", true);
    claudeConnected(h);
    const fs::path project = h.root().path() / "project";
    const fs::path projectSettings = project / ".claude/settings.json";
    TempFolder::write(projectSettings, R"({"permissions": {"allow": []}})");
    TempFolder::write(h.claudeManagedSettings(), "{}");
    for (platform::ProcessID pid = 400; pid < 425; ++pid) {
        openClaude(h, pid, project);
    }
    h.services().settingsFiles = counted(counts);
    h.start();
    h.advance(8 * 4);

    EXPECT_EQ(counts->of(h.home() / ".claude/settings.json"), 1);
    EXPECT_EQ(counts->of(projectSettings), 1);
    EXPECT_EQ(counts->of(h.claudeManagedSettings()), 1);
    EXPECT_EQ(counts->of(project / ".claude/settings.local.json"), 0) << "not there";

    TempFolder::write(projectSettings, R"({"disableAllHooks": true})");
    h.advance(8 * 3);
    EXPECT_EQ(counts->of(projectSettings), 2) << "read again once it changed, and only then";
    EXPECT_EQ(counts->of(h.home() / ".claude/settings.json"), 1);
}

TEST(AppModelHookEvidence, TheSettingsAreReadAwayFromTheMainThreadAndWhatTheySayComesBackToIt) {
    const auto counts = std::make_shared<CountedReads>();
    AppHarness h;
    h.settings().setBool("agentOn", true);
    h.settings().setNumber("afterWorkLinger", 60);
    claudeConnected(h);
    const fs::path project = h.root().path() / "project";
    const ProcessIdentity process = openClaude(h, 400, project);
    h.services().settingsFiles = counted(counts);
    h.services().evidenceWork = std::make_shared<WorkerThread>(h.services().queue);
    AppModel &model = h.start();
    reportsOpening(h, process, project);

    // Past the linger of its first SessionStart, the repainting of a process whose hooks proved
    // themselves counts for nothing once its settings were weighed.
    repaint(h, 400, 120);
    ASSERT_TRUE(eventually([&] {
        h.runPending();
        std::lock_guard lock(counts->mutex);
        return !counts->threads.empty();
    }));
    {
        std::lock_guard lock(counts->mutex);
        EXPECT_FALSE(counts->threads.contains(std::this_thread::get_id()));
    }
    EXPECT_TRUE(eventually([&] {
        h.runPending();
        repaint(h, 400, 10);
        return !keepAwakeHeld(h);
    }));
    EXPECT_EQ(model.decision().reason,
              PolicyDecision::Reason::of(PolicyDecision::Reason::Kind::noAgentsWorking));
}

TEST(AppModelHookEvidence, WhileAWeighingIsUnderWayTheScanBeforeHoldsAndNoMoreWorkPilesUp) {
    AppHarness h;
    h.settings().setBool("agentOn", true);
    h.settings().setNumber("afterWorkLinger", 60);
    claudeConnected(h);
    const fs::path project = h.root().path() / "project";
    const ProcessIdentity process = openClaude(h, 400, project);
    h.evidenceWork().hold = true;
    AppModel &model = h.start();
    reportsOpening(h, process, project);

    // Not weighed yet: its CPU counts, and the scan meanwhile waits for the one weighing under way.
    repaint(h, 400, 10);
    EXPECT_EQ(h.evidenceWork().waiting(), 1u);
    repaint(h, 400, 110);
    EXPECT_TRUE(keepAwakeHeld(h));

    h.evidenceWork().finish();
    h.evidenceWork().hold = false;
    repaint(h, 400, 10);
    EXPECT_FALSE(keepAwakeHeld(h));

    // Hooks turned off: while that scan's weighing is held, the last conclusion holds; once it comes
    // back, the process counts by its CPU from the next pass on.
    h.evidenceWork().hold = true;
    nlohmann::json settings = nlohmann::json::parse(h.homeFile(".claude/settings.json").value());
    settings["disableAllHooks"] = true;
    h.writeHomeFile(".claude/settings.json", settings.dump(2));
    repaint(h, 400, 10);
    ASSERT_EQ(h.evidenceWork().waiting(), 1u);
    EXPECT_FALSE(keepAwakeHeld(h));
    h.evidenceWork().finish();
    h.advance(2);
    EXPECT_TRUE(keepAwakeHeld(h));
    EXPECT_EQ(model.decision().reason,
              PolicyDecision::Reason::of(PolicyDecision::Reason::Kind::agentWorking));
}

TEST(AppModelHookEvidence, ConclusionsNotRenewedWithinTwoScansCountForNothing) {
    AppHarness h;
    h.settings().setBool("agentOn", true);
    h.settings().setNumber("afterWorkLinger", 60);
    claudeConnected(h);
    const fs::path project = h.root().path() / "project";
    const ProcessIdentity process = openClaude(h, 400, project);
    h.start();
    reportsOpening(h, process, project);
    repaint(h, 400, 120);
    ASSERT_FALSE(keepAwakeHeld(h));

    // From the scan that handed it over, the weighing holds the conclusions it is to renew for a scan
    // (the process waits on), not past the second: its CPU counts then, as for a process not weighed.
    h.evidenceWork().hold = true;
    while (h.evidenceWork().waiting() == 0) {
        repaint(h, 400, 2, 2);
    }
    const Date handedOver = h.now();
    repaint(h, 400, 10, 2);
    EXPECT_FALSE(keepAwakeHeld(h)) << h.now() - handedOver << " s on";
    repaint(h, 400, 10, 2);
    EXPECT_TRUE(keepAwakeHeld(h)) << h.now() - handedOver << " s on";

    // The weighing given up long ago comes back at last: it is not taken, the one after it is.
    h.evidenceWork().runOne();
    h.advance(2);
    EXPECT_TRUE(keepAwakeHeld(h));
    h.evidenceWork().finish();
    h.evidenceWork().hold = false;
    repaint(h, 400, 10);
    EXPECT_FALSE(keepAwakeHeld(h));
}

TEST(AppModelHookEvidence, ASettingsFileThatNeverAnswersHoldsNeitherTheScansNorTheEnd) {
    platform::setSystemLogCapture(true);
    platform::clearCapturedSystemLog();
    const auto reads = std::make_shared<HangingReads>();
    auto alive = std::make_shared<int>(0);
    const std::weak_ptr<int> inUse = alive;
    AppHarness h;
    h.settings().setBool("agentOn", true);
    h.settings().setNumber("afterWorkLinger", 60);
    claudeConnected(h);
    // The project's folder is on a file system whose server went away, and there the hooks are
    // turned off: a weighing that reads it never comes back.
    const fs::path project = h.root().path() / "project";
    const fs::path projectSettings = project / ".claude/settings.json";
    const fs::path userSettings = h.home() / ".claude/settings.json";
    TempFolder::write(projectSettings, R"({"disableAllHooks": true})");
    reads->hang(projectSettings);
    const ProcessIdentity process = openClaude(h, 400, project);
    h.services().settingsFiles = hanging(reads, alive);
    alive.reset();
    // The application's own worker thread.
    h.services().evidenceWork = nullptr;
    h.start();
    reportsOpening(h, process, project);
    repaint(h, 400, 10);
    ASSERT_TRUE(reads->hanging());
    const int userSettingsReads = reads->of(userSettings);

    // Two scans on it is given up: the scans after it are weighed again on another worker, that file
    // not read again and named in the log once, and the process counts by its CPU.
    repaint(h, 400, 20);
    EXPECT_TRUE(eventually([&] {
        h.runPending();
        return reads->of(userSettings) > userSettingsReads;
    })) << "weighed again";
    repaint(h, 400, 120);
    EXPECT_TRUE(keepAwakeHeld(h));
    EXPECT_EQ(reads->of(projectSettings), 1);
    const std::string log = platform::capturedSystemLog();
    const std::string line = "Pelimor: " + projectSettings.string() + " did not answer";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
    platform::setSystemLogCapture(false);

    // The end does not wait for the read: were it to, the read is let go after 10 s for the test to
    // end, and that is a failure.
    std::atomic<bool> ended = false;
    std::atomic<bool> waitedFor = false;
    std::thread watchdog([&] {
        for (int tick = 0; tick < 100 && !ended; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ended) {
            waitedFor = true;
            reads->release();
        }
    });
    h.stop();
    ended = true;
    watchdog.join();
    EXPECT_FALSE(waitedFor) << "the controller's end waited for the read";

    // Let go, the worker left behind ends, with all it held.
    reads->release();
    h.services().settingsFiles = SettingsFileFacts::Files::system();
    EXPECT_TRUE(eventually([&] {
        h.runPending();
        return inUse.expired();
    }));
}

TEST(AppModelHookEvidence, SettingsTooLargeToReadAreNoEvidenceThatHooksAreOffAndAreLoggedOnce) {
    platform::setSystemLogCapture(true);
    platform::clearCapturedSystemLog();
    AppHarness h;
    h.settings().setBool("agentOn", true);
    h.settings().setNumber("afterWorkLinger", 60);
    claudeConnected(h);
    // A cloned project's settings, far past any real settings file.
    const fs::path project = h.root().path() / "project";
    const fs::path projectSettings = project / ".claude/settings.json";
    TempFolder::write(projectSettings, R"({"disableAllHooks": true, "padding": ")" +
                                           std::string(SettingsFileFacts::defaultReadLimit, 'x') + "\"}");
    const ProcessIdentity process = openClaude(h, 400, project);
    AppModel &model = h.start();
    reportsOpening(h, process, project);
    repaint(h, 400, 200);

    EXPECT_FALSE(keepAwakeHeld(h)) << "its hooks proved themselves; nothing read says they are off";
    EXPECT_EQ(model.decision().reason,
              PolicyDecision::Reason::of(PolicyDecision::Reason::Kind::noAgentsWorking));
    const std::string log = platform::capturedSystemLog();
    const std::string line = "Pelimor: did not read " + projectSettings.string();
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << "once, not at every scan:\n" << log;
    platform::setSystemLogCapture(false);
}

TEST(AppModelHookEvidence, HooksTurnedOffInTheMachinesManagedSettingsCountByTheirCPU) {
    // The managed settings are the harness's own, never the machine's.
    for (const bool off : {false, true}) {
        SCOPED_TRACE(off ? "turned off" : "not turned off");
        AppHarness h;
        h.settings().setBool("agentOn", true);
        h.settings().setNumber("afterWorkLinger", 60);
        claudeConnected(h);
        TempFolder::write(h.claudeManagedSettings(), off ? R"({"disableAllHooks": true})" : "{}");
        const fs::path project = h.root().path() / "project";
        const ProcessIdentity process = openClaude(h, 400, project);
        h.start();
        reportsOpening(h, process, project);
        repaint(h, 400, 200);
        EXPECT_EQ(keepAwakeHeld(h), off);
    }
}

namespace {

// Codex's hooks written a day ago and approved an hour ago, so a Codex opened since runs them.
void codexConnected(AppHarness &h) {
    h.installHookTool();
    const AgentHookInstaller codex = installerOf(h, AgentKind::codex);
    codex.install();
    h.settings().setDictionary("hooksWrittenAt", QVariantMap{{"codex", (h.now() - 86400).secondsSince1970}});
    h.writeHomeFile(".codex/config.toml", codexApprovals(codex));
    setModificationDate(h.home() / ".codex/config.toml", h.now() - 3600);
}

// A Codex opened from the user's shell in `cwd` at `opened`, not prompted yet.
void openCodex(AppHarness &h, platform::ProcessID pid, const std::string &cwd, Date opened) {
    h.processes().add(pid, 1, "/usr/bin/node", {"node", "/usr/local/bin/codex"}, cwd,
                      opened.secondsSince1970);
    h.processes().processes[pid].environment = {{"HOME", h.home().string()}};
}

} // namespace

TEST(AppModelHookEvidence, AScanThatCameDuringAWeighingIsWeighedWhenItReturns) {
    AppHarness h;
    h.settings().setBool("agentOn", true);
    codexConnected(h);
    openCodex(h, 100, "/src/a", h.now() - 5);
    h.evidenceWork().hold = true;
    h.start();
    // A scan meanwhile, before the weighing is given up, finds a second Codex, opened and not
    // prompted, its interface repainting.
    openCodex(h, 110, "/src/b", h.now());
    repaint(h, 110, 12, 4);
    ASSERT_EQ(h.evidenceWork().waiting(), 1u);

    // The first weighing returns, about the first scan only: the latest scan is weighed at once,
    // not a scan later, and the second Codex waits like the first.
    ASSERT_TRUE(h.evidenceWork().runOne());
    EXPECT_EQ(h.evidenceWork().waiting(), 1u);
    h.evidenceWork().finish();
    h.evidenceWork().hold = false;
    repaint(h, 110, 30);
    EXPECT_FALSE(keepAwakeHeld(h));
}

TEST(AppModelHookEvidence, WhatWasWeighedOfAProcessDoesNotPassToANewOneUnderItsIdentifier) {
    // Codex opened and not prompted, its hooks approved: it waits once weighed. It ends and a new
    // Codex gets its identifier while the next weighing is held: that one counts by its CPU until
    // it is weighed, whatever folder it works in.
    for (const std::string folder : {"/src/b", "/src/a"}) {
        SCOPED_TRACE("the new one in " + folder);
        AppHarness h;
        h.settings().setBool("agentOn", true);
        codexConnected(h);
        openCodex(h, 100, "/src/a", h.now() - 5);
        h.start();
        repaint(h, 100, 60);
        ASSERT_FALSE(keepAwakeHeld(h));

        h.evidenceWork().hold = true;
        h.processes().remove(100);
        openCodex(h, 100, folder, h.now());
        repaint(h, 100, 60);
        EXPECT_TRUE(keepAwakeHeld(h));

        h.evidenceWork().finish();
        h.evidenceWork().hold = false;
        repaint(h, 100, 20);
        EXPECT_FALSE(keepAwakeHeld(h)) << "weighed, it waits as the first did";
    }
}
