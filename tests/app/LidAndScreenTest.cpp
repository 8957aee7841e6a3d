// The lid and screen handling alone, on fake displays, a fake chime and a fake clock: what each lid
// edge does, when the screen lock is held, and the lid watcher.

#include "PelimorApp/LidAndScreen.h"
#include "PelimorApp/MainQueue.h"
#include "tests/app/support/AppFakes.h"
#include "tests/app/support/FakeClock.h"
#include "tests/app/support/FakeMainQueue.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

// screenOffs counts runs of exactly this path among the fake runner's commands.
const std::string sleepCommand = "/usr/bin/display-off";

/// Kept awake with lid-closed mode on, as the decision of a pass in Manual mode with the helper.
const PolicyDecision lidClosedMode{true, true,
                                   PolicyDecision::Reason::of(PolicyDecision::Reason::Kind::manual)};
// Kept awake without lid-closed mode; the screen-lock cases use it for lid-open passes.
const PolicyDecision awakeOnly{true, false, PolicyDecision::Reason::of(PolicyDecision::Reason::Kind::manual)};

/// The handling on fakes; its owner writes down the log lines and counts the lid changes.
struct Bench {
    // The clock starts at a fixed date; the queue and the delays run on it, so time moves only
    // when a test advances it.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(Date{1'772'614'800});
    std::shared_ptr<FakeMainQueue> queue = std::make_shared<FakeMainQueue>(clock);
    std::shared_ptr<FakeAssertions> assertions = std::make_shared<FakeAssertions>();
    std::shared_ptr<FakeCommandRunner> commands = std::make_shared<FakeCommandRunner>(queue);
    std::shared_ptr<FakeDisplayAndInputState> displays = std::make_shared<FakeDisplayAndInputState>();
    std::shared_ptr<platform::FakeChime> chime = std::make_shared<platform::FakeChime>();
    MainQueueDelays delays{queue, clock};
    // Holds the callback the handling registers through observeClamshell; tests call it to signal
    // a lid change.
    std::function<void()> lidWatcher;
    std::vector<std::string> lines;
    int lidChanges = 0;
    // What the owner's keepsAwake reports; pass sets it before each call into the handling.
    PolicyDecision published = PolicyDecision::off();
    // pass sets lidClosed, and the owner's lidClosedNow reads it.
    PowerSnapshot power{.onAC = true, .batteryPercent = 80};
    AppServices services;
    SessionTracker sessions;
    ActivityLog log{std::nullopt};
    std::unique_ptr<LidAndScreen> lid;

    explicit Bench(Edition edition = Edition::direct, bool closedAtStart = false) {
        services.clock = clock;
        services.queue = queue;
        services.assertions = assertions;
        services.displayAndInput = displays;
        services.chime = chime;
        services.displays = AppServices::Displays{
            .runner = commands,
            .externalAsleep = [displays = displays] { return displays->externalDisplaysAsleep(); },
            .sleepCommand = {sleepCommand, {}},
            .wakeCommand = {"/usr/bin/display-on", {}},
        };
        // Keeps the callback instead of observing anything and returns no Observation.
        services.observeClamshell = [this](std::function<void()> changed) {
            lidWatcher = std::move(changed);
            return std::unique_ptr<Observation>();
        };
        // The owner's log keeps only the text, dropping the kind and the date, so tests compare
        // plain lines.
        lid = std::make_unique<LidAndScreen>(services, edition, delays, closedAtStart,
                                             LidAndScreen::Owner{
                                                 .log = [this](ActivityEntry::Kind, std::string text,
                                                               Date) { lines.push_back(std::move(text)); },
                                                 .keepsAwake = [this] { return published.keepAwake; },
                                                 .lidClosedNow = [this] { return power.lidClosed; },
                                                 .lidChanged = [this] { ++lidChanges; },
                                             });
    }

    /// One pass's end with the lid as given, `seconds` after the last.
    void pass(bool closed, const PolicyDecision &decision, TimeInterval seconds = 2) {
        // Advancing first gives each pass its own moment on the fake clock.
        queue->advance(seconds);
        power.lidClosed = closed;
        published = decision;
        // holdScreen runs before passEnded, both with the same decision and power.
        lid->holdScreen(decision, power);
        lid->passEnded(decision, power, sessions, log, clock->now());
    }
    long screenOffs() const {
        return std::count(commands->paths.begin(), commands->paths.end(), sleepCommand);
    }
    // The number of screen-type assertions held right now.
    int screenLock() const { return assertions->held(SleepAssertion::screenType); }
};

} // namespace

TEST(LidAndScreen, TheClosingEdgeActsOnceAndTheOpeningEdgeEndsThePeriodWithItsSummary) {
    Bench b;
    QSignalSpy summaries(b.lid.get(), &LidAndScreen::summaryChanged);
    // A lid-open pass first, so the next pass meets a closing edge.
    b.pass(false, lidClosedMode);
    b.pass(true, lidClosedMode);
    EXPECT_EQ(b.lines, std::vector<std::string>{"Lid closed, staying awake (played the sound)"});
    EXPECT_EQ(b.chime->plays, 1);
    EXPECT_EQ(b.screenOffs(), 1);

    // Ten minutes of passes with the lid closed: no second chime, line or screen-off.
    for (int i = 0; i < 30; ++i) {
        // Thirty passes 20 seconds apart make the ten minutes.
        b.pass(true, lidClosedMode, 20);
    }
    EXPECT_EQ(b.lines.size(), 1u);
    EXPECT_EQ(b.chime->plays, 1);
    EXPECT_EQ(b.screenOffs(), 1);

    b.pass(false, lidClosedMode);
    // Opening the lid ends the period, so a summary exists and its log line is the last written.
    ASSERT_TRUE(b.lid->summary());
    EXPECT_EQ(summaries.count(), 1);
    EXPECT_EQ(b.lines.back(), b.lid->summary()->logLine());
    // A second open pass is no new edge and must not signal again.
    b.pass(false, lidClosedMode);
    EXPECT_EQ(summaries.count(), 1) << "the summary stays until the user dismisses it";
    b.lid->setSummary(std::nullopt);
    // Dismissing the summary signals once more, taking the count from 1 to 2.
    EXPECT_EQ(summaries.count(), 2);
}

TEST(LidAndScreen, ALidClosedAtStartUpIsNoClosingEdge) {
    // The handling starts knowing the lid is closed, so the first closed pass is no edge and the
    // opening ends no period.
    Bench b(Edition::direct, true);
    b.pass(true, lidClosedMode);
    b.pass(false, lidClosedMode);
    EXPECT_TRUE(b.lines.empty());
    EXPECT_EQ(b.chime->plays, 0);
    EXPECT_EQ(b.screenOffs(), 0);
    EXPECT_FALSE(b.lid->summary()) << "no period began";
}

TEST(LidAndScreen, TheAppStoreEditionLogsTheLidButTouchesNoDisplayAndKeepsNoSummary) {
    Bench b(Edition::appStore);
    b.pass(true, lidClosedMode);
    for (int i = 0; i < 30; ++i) {
        b.pass(true, lidClosedMode, 20);
    }
    b.pass(false, lidClosedMode);
    // The closing edge is still logged, with the sound, though no display command runs.
    EXPECT_EQ(b.lines, std::vector<std::string>{"Lid closed, staying awake (played the sound)"});
    EXPECT_EQ(b.screenOffs(), 0);
    EXPECT_FALSE(b.lid->summary());
}

TEST(LidAndScreen, TheScreenLockIsHeldOnlyWhileWantedKeptAwakeAndTheLidIsOpen) {
    struct Case {
        const char *name;
        bool keepScreenOn;
        PolicyDecision decision;
        bool closed;
        int held;
    };
    const std::vector<Case> cases = {
        {"wanted, awake, lid open", true, awakeOnly, false, 1},
        {"not wanted", false, awakeOnly, false, 0},
        {"not kept awake", true, PolicyDecision::off(), false, 0},
        {"lid closed", true, lidClosedMode, true, 0},
    };
    // Each case gets a fresh bench and starts from a lid-open awake pass before the pass under
    // test.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        // preferences() returns a reference the test changes in place.
        b.lid->preferences().keepScreenOn = c.keepScreenOn;
        b.pass(false, awakeOnly);
        b.pass(c.closed, c.decision);
        EXPECT_EQ(b.screenLock(), c.held);
    }

    Bench b;
    b.lid->preferences().keepScreenOn = true;
    b.pass(false, awakeOnly);
    ASSERT_EQ(b.screenLock(), 1);
    // releaseScreen drops the held lock whatever the last decision was.
    b.lid->releaseScreen();
    EXPECT_EQ(b.screenLock(), 0) << "let go on quitting";
}

TEST(LidAndScreen, TheWatchersChangesReachTheOwnerOnTheMainQueueWhileTheHandlingLives) {
    Bench b;
    // watch registers through observeClamshell, which fills lidWatcher.
    b.lid->watch();
    ASSERT_TRUE(b.lidWatcher);
    b.lidWatcher();
    EXPECT_EQ(b.lidChanges, 0) << "posted, not run on the watcher's call";
    // Only running the queue's pending work delivers the change.
    b.queue->runPending();
    EXPECT_EQ(b.lidChanges, 1);

    b.lidWatcher();
    // The handling is destroyed while the change is still posted, so running the queue afterwards
    // must not reach the owner, and the count stays at 1.
    b.lid.reset();
    b.queue->runPending();
    EXPECT_EQ(b.lidChanges, 1);
}
