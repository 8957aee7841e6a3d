/*
 * Tests ActivityLog in three layers: the JSON encoding and decoding of entries, the file it keeps
 * on disk, and the sentences it builds from policy decisions. File tests run in a fresh temporary
 * folder with system log capture on, so each can check what was written, what was set aside as
 * unreadable and what was reported. The format tests pin a golden file byte for byte and list
 * inputs that must make decoding fail as a whole. The sentence tests feed decisions, actions and
 * agent sessions through entries, describe, releaseReason, manualEntry and duration and compare
 * the exact text.
 */
#include "PelimorCore/ActivityLog.h"

#include "PelimorCore/ManualLimit.h"
#include "PelimorCore/util/Calendar.h"
#include "platform/fs/AtomicFile.h"
#include "platform/log/SystemLog.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace pelimor;
namespace fs = std::filesystem;
using Kind = ActivityEntry::Kind;
using Reason = PolicyDecision::Reason;
using RK = PolicyDecision::Reason::Kind;
using A = PolicyAction;

namespace {

// Builds an instant from UTC wall-clock fields; the dereference assumes the fields form a valid
// date.
Date utc(int y, int mo, int d, int h, int mi, int s = 0) {
    return *Calendar("UTC").date({y, mo, d, h, mi, s});
}

// Plugged in at 85% with the lid open, the power state the sentence tests expect to be copied into
// every entry they make.
const PowerSnapshot battery85{true, 85, ThermalLevel::nominal, false, false};

// Only agent, state and working folder vary between sessions; every session shares one id.
AgentSession session(AgentKind agent, AgentState state, std::optional<std::string> cwd = std::nullopt) {
    AgentSession s{};
    s.agent = agent;
    s.sessionID = "s";
    s.state = state;
    s.cwd = std::move(cwd);
    return s;
}

// The two helpers differ only in the first flag; the second flag stays false here and is set
// directly in the cases that involve lid mode.
PolicyDecision awake(Reason reason) {
    return PolicyDecision{true, false, reason};
}
PolicyDecision asleep(Reason reason) {
    return PolicyDecision{false, false, reason};
}
Reason of(RK kind) {
    return Reason::of(kind);
}

// One shared short-time formatter in UTC, so times in sentences such as until 10:20 match the utc
// dates built here.
const DateTextFormatter &utcTime() {
    static const DateTextFormatter formatter = DateTextFormatter::shortTime("en_GB", "UTC");
    return formatter;
}

// Builds an entry at nominal temperature from the three power fields the log stores.
ActivityEntry entryAt(Date date, Kind kind, std::string reason, std::optional<int> battery, bool onAC,
                      bool lidClosed) {
    return ActivityEntry(date, kind, std::move(reason),
                         PowerSnapshot{onAC, battery, ThermalLevel::nominal, lidClosed});
}

// Reads the whole file as bytes; a missing file gives an empty string because the failed stream
// yields no characters.
std::string contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class ActivityLogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the Xs and creates the folder; the log file sits inside a Pelimor
        // folder that does not exist yet, so tests can see whether the log creates it.
        char pattern[] = "/tmp/pelimor-activity-XXXXXX";
        folder = mkdtemp(pattern);
        file = folder / "Pelimor" / "activity.json";
        // Capturing the system log lets tests read what the log reported; clearing drops text left
        // over from earlier tests.
        platform::setSystemLogCapture(true);
        platform::clearCapturedSystemLog();
    }
    void TearDown() override {
        platform::setSystemLogCapture(false);
        // Removing the folder also removes any set-aside copies the test produced.
        fs::remove_all(folder);
    }

    void put(const std::string &data) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << data;
    }
    // Lists copies kept aside under the activity.json.unreadable- prefix; iterating requires the
    // Pelimor folder to exist.
    std::vector<fs::path> setAsideFiles() const {
        std::vector<fs::path> found;
        for (const auto &item : fs::directory_iterator(file.parent_path())) {
            if (item.path().filename().string().starts_with("activity.json.unreadable-")) {
                found.push_back(item.path());
            }
        }
        return found;
    }

    fs::path folder;
    fs::path file;
};

// Entries one second apart, all on power with no battery percent, whose reasons carry their index
// so trimming can be checked by name.
std::vector<ActivityEntry> numbered(int count, Date start) {
    std::vector<ActivityEntry> list;
    for (int i = 0; i < count; ++i) {
        list.push_back(
            entryAt(start + i, Kind::keptAwake, "entry " + std::to_string(i), std::nullopt, true, false));
    }
    return list;
}

} // namespace

// --- The file --------------------------------------------------------------------------------------

TEST_F(ActivityLogFileTest, RoundTripKeepsEveryFieldAndAMissingBatteryStaysMissing) {
    // A fraction of a second is added so the round trip shows that dates are written without it.
    const Date when = utc(2026, 3, 4, 21, 7, 45) + 0.75;
    const std::vector<ActivityEntry> written = {
        entryAt(when, Kind::safetyStop, "Battery at 15% (safety floor)", 15, false, true),
        entryAt(when + 60, Kind::macWoke, "macOS woke", std::nullopt, true, false)};
    ActivityLog(file).append(written);

    const std::string raw = contents(file);
    // The file is compact JSON on a single line.
    EXPECT_EQ(raw.find('\n'), std::string::npos);
    EXPECT_NE(raw.find("\"date\":\"2026-03-04T21:07:45Z\""), std::string::npos);
    // First and last match coincide, so the word appears once: the entry with no percent writes no
    // battery key at all.
    EXPECT_EQ(raw.find("battery"), raw.rfind("battery")); // only the known percent is written

    auto expected = written; // dates come back to whole seconds
    expected[0].date = utc(2026, 3, 4, 21, 7, 45);
    expected[1].date = utc(2026, 3, 4, 21, 8, 45);
    // Entries compare on every field including id, so the ids survive the file as well.
    EXPECT_EQ(ActivityLog(file).entries(), expected);
    EXPECT_EQ(expected[1].battery, std::nullopt);
    EXPECT_NE(expected[0].id, expected[1].id);
    // A clean write and read reports nothing.
    EXPECT_TRUE(platform::capturedSystemLog().empty());
}

// Decoding the golden fixture must give these three entries and encoding them must give back the
// same bytes, so any change in key order, spacing or escaping shows here. Fields left unset keep
// their defaults; the second entry has no battery, the third a battery of 0 and non-ASCII text in
// its reason.
TEST(ActivityLogFormat, GoldenFileMatchesByteForByte) {
    const std::string golden =
        platform::readRegularFile(fs::path(PELIMOR_FIXTURES) / "activity" / "golden.json").value();
    std::vector<ActivityEntry> expected(3);
    expected[0].id = *Uuid::fromString("6F0C8A52-1D2B-4E7A-9C31-2B5A7E4D9F10");
    expected[0].date = utc(2026, 3, 4, 8, 15, 2);
    expected[0].kind = Kind::keptAwake;
    expected[0].reason = "Claude Code in shop working";
    expected[0].battery = 85;
    expected[0].onAC = true;
    expected[1].id = *Uuid::fromString("0B7E3F1A-9D44-4C2E-8A6B-5F1D2C3E4A5B");
    expected[1].date = utc(2026, 3, 4, 21, 7, 45);
    expected[1].kind = Kind::lidClosed;
    expected[1].reason = "Lid closed, staying awake";
    expected[1].lidClosed = true;
    expected[2].id = *Uuid::fromString("C3D2E1F0-A9B8-4C7D-8E6F-102132435465");
    expected[2].date = utc(2026, 3, 5, 6, 30);
    expected[2].kind = Kind::modeChanged;
    expected[2].reason = "Manual mode on: awake for 1 h 30 min \u00b7 caf\u00e9";
    expected[2].battery = 0;

    EXPECT_EQ(ActivityLog::decode(golden), expected);
    EXPECT_EQ(ActivityLog::encode(expected), golden);
    // An empty list encodes as a bare pair of brackets.
    EXPECT_EQ(ActivityLog::encode({}), "[]");
}

TEST(ActivityLogFormat, ReadsLeniently) {
    // A lower-case id, a date with an offset, an explicit null battery and an unknown key are all
    // accepted.
    const std::string id = "\"id\":\"6f0c8a52-1d2b-4e7a-9c31-2b5a7e4d9f10\"";
    const auto decoded = ActivityLog::decode("[{" + id +
                                             ",\"date\":\"2026-03-04T09:15:02+01:00\",\"kind\":\"macSlept\","
                                             "\"reason\":\"Normal sleep\",\"battery\":null,"
                                             "\"onAC\":true,\"lidClosed\":false,\"addedLater\":[1,2]}]");
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 1u);
    // 09:15:02 at +01:00 is 08:15:02 UTC, and the id reads back in upper case.
    EXPECT_EQ((*decoded)[0].date, utc(2026, 3, 4, 8, 15, 2));
    EXPECT_EQ((*decoded)[0].battery, std::nullopt);
    EXPECT_EQ((*decoded)[0].id.string(), "6F0C8A52-1D2B-4E7A-9C31-2B5A7E4D9F10");

    // The first and last representable years and a leap day must survive decoding and print back
    // unchanged.
    for (const char *edge : {"0000-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "2024-02-29T12:00:00Z"}) {
        const std::string data =
            "[{" + id + ",\"date\":\"" + edge +
            "\",\"kind\":\"macWoke\",\"reason\":\"\",\"onAC\":true,\"lidClosed\":false}]";
        const auto read = ActivityLog::decode(data);
        ASSERT_TRUE(read) << edge;
        EXPECT_EQ(iso8601((*read)[0].date), edge);
    }
}

// Reading keeps only the newest entries asked for, and one bad entry anywhere, even among those
// not kept, still makes the whole file unreadable.
TEST(ActivityLogFormat, DecodesOnlyTheNewestEntriesItKeeps) {
    // Thirty entries whose reasons count up; a limit of 5 keeps the last five, entry 25 to entry
    // 29, and no limit keeps all 30.
    std::vector<ActivityEntry> list;
    for (int i = 0; i < 30; ++i) {
        list.emplace_back(Date{1'800'000'000.0 + i}, Kind::keptAwake, "entry " + std::to_string(i),
                          PowerSnapshot{});
    }
    const std::string data = ActivityLog::encode(list);
    const auto newest = ActivityLog::decode(data, 5);
    ASSERT_TRUE(newest);
    ASSERT_EQ(newest->size(), 5u);
    EXPECT_EQ(newest->front().reason, "entry 25");
    EXPECT_EQ(newest->back().reason, "entry 29");
    EXPECT_EQ(ActivityLog::decode(data)->size(), 30u);

    // Each bad element replaces the opening bracket, so it comes first, among the entries a limit
    // of 5 would drop; the decode must still fail.
    for (const std::string &bad : {std::string("[1,"), std::string("[[],"), std::string("[{\"id\":1},")}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ActivityLog::decode(bad + data.substr(1), 5), std::nullopt);
    }
    // An array wrapped in an object is not a log.
    EXPECT_EQ(ActivityLog::decode("{\"a\":" + data + "}", 5), std::nullopt);
}

TEST(ActivityLogFormat, RejectsAWholeFileForOneBadEntry) {
    const std::string good =
        R"({"id":"6F0C8A52-1D2B-4E7A-9C31-2B5A7E4D9F10","date":"2026-03-04T08:15:02Z","kind":"keptAwake","reason":"r","battery":85,"onAC":true,"lidClosed":false})";
    ASSERT_TRUE(ActivityLog::decode("[" + good + "]"));
    // Builds a two-entry array whose second entry is the good one with a single edit, so each case
    // fails on that edit alone.
    const auto with = [&](const std::string &from, const std::string &to) {
        std::string changed = good;
        changed.replace(changed.find(from), from.size(), to);
        return "[" + good + "," + changed + "]";
    };
    // Each input must be rejected as a whole: empty text, not JSON, not an array, trailing text, a
    // non-object element, a missing or mistyped required field, an id with misplaced dashes, an
    // unknown or differently cased kind, fractional seconds, an impossible date, no zone, an
    // offset that moves the instant outside years 0000 to 9999, a numeric date, and a battery that
    // is text, fractional or too large.
    const std::string cases[] = {
        "",
        "not json",
        "{}",
        "[" + good + "] trailing",
        "[" + good + ",42]",
        with(",\"onAC\":true", ""),
        with("\"onAC\":true", "\"onAC\":\"true\""),
        with(",\"lidClosed\":false", ""),
        with("\"id\":\"6F0C8A52-1D2B-4E7A-9C31-2B5A7E4D9F10\",", ""),
        with("6F0C8A52-1D2B", "6F0C8A521D2B-"),
        with("\"keptAwake\"", "\"napped\""),
        with("\"keptAwake\"", "\"KeptAwake\""),
        with("\"reason\":\"r\"", "\"reason\":7"),
        with("08:15:02Z", "08:15:02.500Z"),
        with("2026-03-04T", "2026-02-30T"),
        with("08:15:02Z", "08:15:02"),
        with("2026-03-04T08:15:02Z", "9999-12-31T23:59:59-00:01"),
        with("2026-03-04T08:15:02Z", "0000-01-01T00:00:00+00:01"),
        with("2026-03-04T08:15:02Z", "762772502"),
        with("\"battery\":85", "\"battery\":\"85\""),
        with("\"battery\":85", "\"battery\":85.5"),
        with("\"battery\":85", "\"battery\":99999999999"),
    };
    for (const auto &data : cases) {
        SCOPED_TRACE(data);
        EXPECT_EQ(ActivityLog::decode(data), std::nullopt);
    }
}

// 1200 entries are written straight to the file, more than the log keeps.
TEST_F(ActivityLogFileTest, AppendsKeepTheNewestThousand) {
    const Date start = utc(2026, 1, 1, 0, 0);
    put(ActivityLog::encode(numbered(1200, start)));

    ActivityLog log(file);
    EXPECT_EQ(log.maxEntries(), 1000u);
    // A longer file (only appends trim it) is read down to the newest thousand as it loads.
    ASSERT_EQ(log.entries().size(), 1000u);
    // Loading keeps entries 200 to 1199.
    EXPECT_EQ(log.entries().front().reason, "entry 200");
    EXPECT_EQ(log.entries().back().reason, "entry 1199");
    const auto extra = numbered(5, start + 5000);
    // Five more push the oldest five out, so the first becomes entry 205; one more after that
    // moves it to entry 206.
    log.append(extra);
    ASSERT_EQ(log.entries().size(), 1000u);
    EXPECT_EQ(log.entries().front().reason, "entry 205");
    EXPECT_EQ(log.entries().back(), extra.back());
    // A fresh load agrees with memory, so append writes the trimmed list to the file.
    EXPECT_EQ(ActivityLog(file).entries(), log.entries());

    log.append(entryAt(start + 9000, Kind::macWoke, "macOS woke", std::nullopt, true, false));
    ASSERT_EQ(log.entries().size(), 1000u);
    EXPECT_EQ(log.entries().front().reason, "entry 206");
}

// The kind dozed is unknown, so the whole file is unreadable even though its JSON is well formed.
TEST_F(ActivityLogFileTest, AMalformedFileIsSetAsideNotOverwritten) {
    const std::string newer =
        R"([{"id":"6F0C8A52-1D2B-4E7A-9C31-2B5A7E4D9F10","date":"2026-03-04T08:15:02Z","kind":"dozed","reason":"r","onAC":true,"lidClosed":false}])";
    put(newer);

    ActivityLog log(file);
    EXPECT_TRUE(log.entries().empty());
    // Loading only reads; the unreadable file stays in place and untouched until something is
    // written.
    EXPECT_EQ(contents(file), newer); // loading alone changes nothing
    EXPECT_TRUE(setAsideFiles().empty());

    const auto first = entryAt(utc(2026, 3, 5, 10, 0), Kind::macWoke, "macOS woke", 50, false, false);
    // The first write moves the unreadable file aside with its bytes intact, writes a log holding
    // only the new entry, and reports the kept path in the system log.
    log.append(first);
    const auto aside = setAsideFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(contents(aside[0]), newer);
    EXPECT_EQ(ActivityLog(file).entries(), std::vector<ActivityEntry>{first});
    const std::string logged = platform::capturedSystemLog();
    EXPECT_NE(logged.find("Pelimor: the activity log could not be read; kept it as " + aside[0].string()),
              std::string::npos);

    // The second append finds a readable file, so no new copy is made and nothing more is logged.
    log.append(entryAt(utc(2026, 3, 5, 10, 1), Kind::macSlept, "Normal sleep", 50, false, false));
    EXPECT_EQ(setAsideFiles().size(), 1u);
    EXPECT_EQ(ActivityLog(file).entries().size(), 2u);
    EXPECT_EQ(platform::capturedSystemLog(), logged); // said once
}

TEST_F(ActivityLogFileTest, SomethingUnreadableInThePlaceOfTheFileIsSetAsideToo) {
    // A folder where the file should be cannot be read either; clear moves it aside with its
    // contents and writes an empty array in its place.
    fs::create_directories(file / "inside");
    ActivityLog log(file);
    EXPECT_TRUE(log.entries().empty());
    log.clear();
    ASSERT_EQ(setAsideFiles().size(), 1u);
    EXPECT_TRUE(fs::exists(setAsideFiles()[0] / "inside"));
    EXPECT_EQ(contents(file), "[]");
}

TEST_F(ActivityLogFileTest, AMissingFileIsAnEmptyLogAndNothingIsSetAside) {
    ActivityLog log(file);
    EXPECT_TRUE(log.entries().empty());
    // Appending nothing does not create the file.
    log.append(std::vector<ActivityEntry>{});
    EXPECT_FALSE(fs::exists(file)); // an empty append writes nothing

    log.append(entryAt(utc(2026, 3, 5, 10, 0), Kind::macWoke, "macOS woke", 50, false, false));
    EXPECT_EQ(ActivityLog(file).entries().size(), 1u);
    EXPECT_TRUE(setAsideFiles().empty());
    EXPECT_TRUE(platform::capturedSystemLog().empty());

    // Clearing an existing log writes an empty array rather than deleting the file.
    log.clear();
    EXPECT_TRUE(log.entries().empty());
    EXPECT_EQ(contents(file), "[]");
}

TEST_F(ActivityLogFileTest, AFailedSaveKeepsTheEntriesAndTheNextAppendTriesAgain) {
    // A plain file where the Pelimor folder should go makes every save fail.
    std::ofstream(file.parent_path()) << "in the way"; // the folder cannot be created
    ActivityLog log(file);
    const auto first = entryAt(utc(2026, 3, 5, 10, 0), Kind::macWoke, "macOS woke", 50, false, false);
    log.append(first);
    // The entry stays in memory and the failure is reported.
    EXPECT_EQ(log.entries(), std::vector<ActivityEntry>{first});
    EXPECT_TRUE(platform::capturedSystemLog().starts_with("Pelimor: could not save activity log: "));

    // Once the obstacle is gone, the next append saves both entries, the one whose save failed and
    // the new one.
    fs::remove(file.parent_path());
    log.append(entryAt(utc(2026, 3, 5, 10, 1), Kind::macSlept, "Normal sleep", 50, false, false));
    EXPECT_EQ(ActivityLog(file).entries(), log.entries());
    EXPECT_EQ(log.entries().size(), 2u);
}

TEST_F(ActivityLogFileTest, DefaultLocationAndMemoryOnlyLog) {
    // The default location follows XDG_DATA_HOME; the variable is restored afterwards so later
    // tests see the environment as before.
    const char *saved = std::getenv("XDG_DATA_HOME");
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    EXPECT_EQ(ActivityLog::defaultURL(), file);
    // Asking for the location does not create the folder.
    EXPECT_FALSE(fs::exists(file.parent_path()));
    if (saved) {
        setenv("XDG_DATA_HOME", saved, 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }

    // A log with no path keeps entries in memory only and reports nothing.
    ActivityLog memory(std::nullopt);
    memory.append(entryAt(utc(2026, 3, 5, 10, 0), Kind::macWoke, "macOS woke", 50, false, false));
    EXPECT_EQ(memory.entries().size(), 1u);
    EXPECT_EQ(memory.url(), std::nullopt);
    EXPECT_TRUE(platform::capturedSystemLog().empty());
}

TEST(ActivityLogText, ExportsOneLinePerEntry) {
    const auto berlin = DateTextFormatter::fixedPattern("yyyy-MM-dd HH:mm:ss", "Europe/Berlin");
    ActivityLog log(std::nullopt);
    // An empty log still ends its text with a newline.
    EXPECT_EQ(log.text(berlin), "\n");
    log.append(
        entryAt(utc(2026, 3, 4, 8, 15, 2), Kind::keptAwake, "Claude Code in shop working", 85, true, false));
    log.append(entryAt(utc(2026, 7, 4, 20, 0, 0), Kind::lidClosed, "Lid closed, staying awake", std::nullopt,
                       false, true));
    // Each entry gets one newline-terminated line; Berlin is one hour ahead in March and two in
    // July, so 08:15:02 and 20:00 UTC read 09:15:02 and 22:00:00.
    EXPECT_EQ(log.text(berlin),
              "2026-03-04 09:15:02  Kept awake: Claude Code in shop working (85%, on power)\n"
              "2026-07-04 22:00:00  Lid closed: Lid closed, staying awake (on battery, lid closed)\n");
}

// --- Sentences -------------------------------------------------------------------------------------

TEST(ActivityLogSentences, EntriesForOneStep) {
    const Date now = utc(2026, 3, 4, 10, 0);
    const std::vector<AgentSession> sessions = {
        session(AgentKind::claude, AgentState::working, "/work/shop")};
    const std::string working = "Claude Code in shop working";
    // Each case gives the step's previous and current decision and the actions taken, and lists
    // the kind and reason of each expected entry in order.
    struct Case {
        const char *name;
        std::optional<PolicyDecision> previous;
        PolicyDecision current;
        std::vector<PolicyAction> actions;
        std::vector<std::pair<Kind, std::string>> expected;
    };
    // An acquire yields kept awake with the current reason, and lid mode on repeats it; a release
    // yields allowed sleep, or safety stop for a battery or temperature reason, forced sleep adds
    // its own sentence, and lid mode off is logged only without a release. With no actions, only a
    // changed reason between two awake decisions gives still awake, showing for manual the new
    // end, now plus 1200 seconds, 10:20.
    const Case cases[] = {
        {"acquire",
         std::nullopt,
         awake(of(RK::agentWorking)),
         {A::acquireAssertion},
         {{Kind::keptAwake, working}}},
        {"acquire with lid mode",
         asleep(of(RK::noAgentsWorking)),
         PolicyDecision{true, true, of(RK::agentWorking)},
         {A::acquireAssertion, A::enableLidMode},
         {{Kind::keptAwake, working}, {Kind::lidModeOn, working}}},
        {"release, lid mode off and forced sleep",
         PolicyDecision{true, true, of(RK::justFinished)},
         asleep(of(RK::noAgentsWorking)),
         {A::releaseAssertion, A::disableLidMode, A::forceSleep},
         {{Kind::allowedSleep, "Agents finished, cool-down over"},
          {Kind::forcedSleep, "Lid was closed when keep-awake ended"}}},
        {"safety stop with the lid closed",
         PolicyDecision{true, true, of(RK::agentWorking)},
         asleep(Reason::batteryFloor(15)),
         {A::releaseAssertion, A::disableLidMode, A::forceSleep},
         {{Kind::safetyStop, "Battery at 15% (safety floor)"},
          {Kind::forcedSleep, "Lid was closed when keep-awake ended"}}},
        {"temperature stop",
         awake(of(RK::agentWorking)),
         asleep(Reason::thermal(ThermalLevel::serious)),
         {A::releaseAssertion},
         {{Kind::safetyStop, "The computer is running hot (temperature cut-off)"}}},
        {"lid mode off alone",
         PolicyDecision{true, true, of(RK::agentWorking)},
         awake(of(RK::agentWorking)),
         {A::disableLidMode},
         {{Kind::lidModeOff, working}}},
        {"reason changes while awake",
         awake(of(RK::agentWorking)),
         awake(of(RK::waitingOnUser)),
         {},
         {{Kind::stillAwake, "agent waiting on you"}}},
        {"manual end moves",
         awake(Reason::manual(now + 600)),
         awake(Reason::manual(now + 1200)),
         {},
         {{Kind::stillAwake, "Manual, until 10:20"}}},
        {"nothing changes", awake(of(RK::agentWorking)), awake(of(RK::agentWorking)), {}, {}},
        {"no previous decision", std::nullopt, awake(of(RK::agentWorking)), {}, {}},
        {"previous was asleep", asleep(of(RK::noAgentsWorking)), awake(of(RK::agentWorking)), {}, {}},
        {"asleep for another reason", asleep(of(RK::noAgentsWorking)), asleep(of(RK::off)), {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every entry is stamped with now and the given power state, whatever its kind.
        const auto made =
            ActivityLog::entries(c.previous, c.current, c.actions, sessions, battery85, now, utcTime());
        std::vector<std::pair<Kind, std::string>> got;
        for (const auto &entry : made) {
            got.emplace_back(entry.kind, entry.reason);
            EXPECT_EQ(entry.date, now);
            EXPECT_EQ(entry.battery, 85);
            EXPECT_TRUE(entry.onAC);
            EXPECT_FALSE(entry.lidClosed);
        }
        EXPECT_EQ(got, c.expected);
        // Two entries from one step still get different ids.
        if (made.size() == 2) {
            EXPECT_NE(made[0].id, made[1].id);
        }
    }
}

TEST(ActivityLogSentences, Describe) {
    const Date now = utc(2026, 3, 4, 10, 0);
    // The first working session names the sentence and a second adds +1 more; the trailing slash
    // still gives the folder name shop, and waiting for reset picks the session waiting on its
    // quota, in folder api.
    const std::vector<AgentSession> sessions = {
        session(AgentKind::codex, AgentState::waitingOnUser),
        session(AgentKind::claude, AgentState::working, "/work/shop/"),
        session(AgentKind::gemini, AgentState::working, "/work/api"),
        session(AgentKind::cursor, AgentState::done, "/work/old"),
        session(AgentKind::claude, AgentState::waitingOnQuota, "/srv/api"),
    };
    // A manual end at ManualLimit::farFuture or half a second before it counts as no limit; other
    // ends print as a time of day.
    const std::pair<Reason, std::string> cases[] = {
        {Reason::manual(ManualLimit::farFuture), "Manual, no time limit"},
        {Reason::manual(ManualLimit::farFuture - 0.5), "Manual, no time limit"},
        {Reason::manual(utc(2026, 3, 4, 10, 30)), "Manual, until 10:30"},
        {Reason::batteryFloor(19), "Battery at 19% (safety floor)"},
        {Reason::thermal(ThermalLevel::critical), "The computer is very hot (temperature cut-off)"},
        {Reason::thermal(ThermalLevel::serious), "The computer is running hot (temperature cut-off)"},
        {of(RK::off), "Both modes off"},
        {of(RK::agentWorking), "Claude Code in shop (+1 more) working"},
        {of(RK::waitingOnUser), "Codex waiting on you"},
        {of(RK::stalledGrace), "agent looks stalled, waiting briefly"},
        {of(RK::justFinished), "Agents finished, staying awake a few more minutes"},
        {of(RK::waitingForReset), "Waiting for Claude Code in api's usage limit to reset"},
        {of(RK::noAgentsWorking), "No agents working"},
        {of(RK::unplugged), "On battery, and set to keep awake only while plugged in"},
        {of(RK::lowPowerMode), "Power saver is on"},
    };
    for (const auto &[reason, sentence] : cases) {
        SCOPED_TRACE(sentence);
        EXPECT_EQ(ActivityLog::describe(reason, sessions, now, utcTime()), sentence);
    }
    // With no sessions, agentWorking falls back to a generic sentence.
    EXPECT_EQ(ActivityLog::describe(of(RK::agentWorking), {}, now, utcTime()), "agent working");
}

TEST(ActivityLogSentences, ReleaseReason) {
    const Date now = utc(2026, 3, 4, 10, 0);
    const std::vector<AgentSession> finished = {session(AgentKind::claude, AgentState::done)};
    const std::vector<AgentSession> limited = {session(AgentKind::claude, AgentState::done),
                                               session(AgentKind::codex, AgentState::waitingOnQuota)};
    struct Case {
        std::optional<PolicyDecision> previous;
        PolicyDecision current;
        std::vector<AgentSession> sessions;
        std::string expected;
    };
    // Safety reasons are named outright whatever came before; otherwise the previous reason picks
    // the sentence, so a manual decision ends as manual keep-awake ended and waiting on the user
    // ending in off names both modes. After agentWorking, the sessions decide: one waiting on its
    // quota gives usage limit, otherwise agents finished; no previous decision and no sessions
    // gives no agent sessions.
    const Case cases[] = {
        {awake(Reason::manual(now)), asleep(Reason::batteryFloor(10)), finished,
         "Battery at 10% (safety floor)"},
        {awake(of(RK::agentWorking)), asleep(of(RK::unplugged)), finished,
         "On battery, and set to keep awake only while plugged in"},
        {awake(of(RK::agentWorking)), asleep(of(RK::lowPowerMode)), finished, "Power saver is on"},
        {awake(Reason::manual(now)), asleep(of(RK::off)), finished, "Manual keep-awake ended"},
        {awake(Reason::manual(now)), asleep(of(RK::noAgentsWorking)), finished, "Manual keep-awake ended"},
        {awake(of(RK::waitingOnUser)), asleep(of(RK::off)), finished, "Both modes off"},
        {awake(of(RK::waitingOnUser)), asleep(of(RK::noAgentsWorking)), finished,
         "Waited long enough for your input, giving up"},
        {awake(of(RK::stalledGrace)), asleep(of(RK::noAgentsWorking)), finished,
         "Agent stayed stalled, giving up"},
        {awake(of(RK::justFinished)), asleep(of(RK::noAgentsWorking)), limited,
         "Agents finished, cool-down over"},
        {awake(of(RK::waitingForReset)), asleep(of(RK::noAgentsWorking)), limited,
         "Claude Code didn't pick up after its usage limit reset"},
        {std::nullopt, asleep(of(RK::noAgentsWorking)), {}, "No agent sessions"},
        {awake(of(RK::agentWorking)), asleep(of(RK::noAgentsWorking)), limited, "Agent hit a usage limit"},
        {awake(of(RK::agentWorking)), asleep(of(RK::noAgentsWorking)), finished, "Agents finished"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(ActivityLog::releaseReason(c.previous, c.current, c.sessions, now, utcTime()), c.expected);
    }
}

TEST(ActivityLogSentences, ModeEntries) {
    const Date now = utc(2026, 3, 4, 10, 0);
    struct Case {
        bool on;
        std::optional<Date> until;
        bool clock;
        bool timerEnded;
        std::string expected;
    };
    // With the clock flag an end reads as a time of day, otherwise as a rounded duration: 29.5
    // minutes rounds up to 30 and 29.49 down to 29. farFuture reads as no time limit and a missing
    // end as 0 min even with the clock flag; off says timer ended only when that flag is set.
    const Case cases[] = {
        {true, ManualLimit::farFuture, true, false, "Manual mode on: no time limit"},
        {true, utc(2026, 3, 4, 17, 0), true, false, "Manual mode on: awake until 17:00"},
        {true, now + 90 * 60, false, false, "Manual mode on: awake for 1 h 30 min"},
        {true, now + 29.5 * 60, false, false, "Manual mode on: awake for 30 min"},
        {true, now + 29.49 * 60, false, false, "Manual mode on: awake for 29 min"},
        {true, std::nullopt, true, false, "Manual mode on: awake for 0 min"},
        {false, std::nullopt, false, true, "Manual mode off: timer ended"},
        {false, now + 60, false, false, "Manual mode off"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        const auto entry =
            ActivityLog::manualEntry(c.on, c.until, c.clock, c.timerEnded, battery85, now, utcTime());
        EXPECT_EQ(entry.reason, c.expected);
        EXPECT_EQ(entry.kind, Kind::modeChanged);
        EXPECT_EQ(entry.date, now);
        EXPECT_EQ(entry.battery, 85);
    }
    EXPECT_EQ(ActivityLog::agentEntry(true, battery85, now).reason, "Agent mode on: awake while agents work");
    // Agent mode entries take their power fields from the snapshot given, here on battery with the
    // lid closed.
    const auto off = ActivityLog::agentEntry(false, PowerSnapshot{false, std::nullopt, {}, true}, now);
    EXPECT_EQ(off.reason, "Agent mode off");
    EXPECT_EQ(off.kind, Kind::modeChanged);
    EXPECT_EQ(off.powerSummary(), "on battery, lid closed");
}

TEST(ActivityLogSentences, Duration) {
    // Whole hours drop the minutes, negative values stay in minutes without being split into
    // hours, and 1501 gives 25 h 1 min, so hours are not folded into days.
    const std::pair<long long, std::string> cases[] = {
        {0, "0 min"},      {45, "45 min"}, {59, "59 min"}, {60, "1 h"},        {61, "1 h 1 min"},
        {65, "1 h 5 min"}, {120, "2 h"},   {-5, "-5 min"}, {-120, "-120 min"}, {1501, "25 h 1 min"},
    };
    for (const auto &[minutes, text] : cases) {
        EXPECT_EQ(ActivityLog::duration(minutes), text) << minutes;
    }
}
