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

// Its interface repainting at 5 % of a core for `seconds`, the clock moved along.
void repaint(AppHarness &h, platform::ProcessID pid, TimeInterval seconds) {
    for (TimeInterval done = 0; done < seconds; done += 10) {
        h.processes().processes[pid].status->cpuSeconds += 0.5;
        h.advance(10);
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

    // Not weighed yet: its CPU counts, and the scans meanwhile wait for the one weighing under way.
    repaint(h, 400, 120);
    EXPECT_TRUE(keepAwakeHeld(h));
    EXPECT_EQ(h.evidenceWork().waiting(), 1u);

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
    repaint(h, 400, 20);
    ASSERT_EQ(h.evidenceWork().waiting(), 1u);
    EXPECT_FALSE(keepAwakeHeld(h));
    h.evidenceWork().finish();
    h.advance(2);
    EXPECT_TRUE(keepAwakeHeld(h));
    EXPECT_EQ(model.decision().reason,
              PolicyDecision::Reason::of(PolicyDecision::Reason::Kind::agentWorking));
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
    // Scans meanwhile find a second Codex, opened and not prompted, its interface repainting: not
    // weighed yet, so its CPU counts.
    openCodex(h, 110, "/src/b", h.now());
    for (int step = 0; step < 3; ++step) {
        repaint(h, 110, 10);
    }
    ASSERT_TRUE(keepAwakeHeld(h));
    ASSERT_EQ(h.evidenceWork().waiting(), 1u);

    // The first weighing returns, about the first scan only: the latest scan is weighed at once,
    // not a scan later.
    ASSERT_TRUE(h.evidenceWork().runOne());
    EXPECT_EQ(h.evidenceWork().waiting(), 1u);
    h.evidenceWork().finish();
    h.evidenceWork().hold = false;
    h.advance(2);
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
