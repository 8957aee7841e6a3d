/*
 * Checks that SettingsFileFacts answers questions about settings files, whether Claude Code hooks
 * are turned off and whether a Codex hook entry is installed, approved or turned off, while
 * reading each file once per change. The first tests use files held in memory whose version is a
 * counter bumped on each write, and count every read; later ones use real files in a temporary
 * folder, some with versions the test freezes. A scan begins with beginScan, and answers within it
 * come from what is remembered. A file is read again when its version differs, when it changed a
 * moment ago, or when the scan before did not ask about it.
 */
#include "PelimorCore/SettingsFileFacts.h"

#include "PelimorCore/AgentSetupGuide.h"
#include "PelimorCore/CodexHookTrust.h"
#include "tests/support/TempFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>

using namespace pelimor;
using pelimor::testing::TempFolder;
namespace fs = std::filesystem;

namespace {

// Files held in memory: each has a number that stands for its version, and every read is counted.
struct FakeFiles {
    // A file's text, its version counter and whether reads of it fail.
    struct File {
        std::string text;
        std::int64_t version = 1;
        bool unreadable = false;
    };
    std::map<fs::path, File> files;
    std::map<fs::path, int> reads;
    std::vector<std::string> log;
    /// Every file counts as changed a moment ago.
    bool recent = false;

    // Each write bumps the version, so put marks a change even when the text is the same.
    void put(const fs::path &path, std::string text) {
        File &file = files[path];
        file.text = std::move(text);
        ++file.version;
    }

    // The version carries the text's size, which lets the facts tell a file is too large without
    // reading it; the inode is a hash of the path, so it stays fixed per path.
    std::optional<platform::FileVersion> versionOf(const fs::path &path) const {
        const auto found = files.find(path);
        if (found == files.end()) {
            return std::nullopt;
        }
        return platform::FileVersion{.device = 1,
                                     .inode = std::hash<std::string>()(path.string()),
                                     .size = found->second.text.size(),
                                     .modified = found->second.version,
                                     .changed = found->second.version,
                                     .regular = true};
    }

    // Counts each read before its outcome is decided, so tests also see reads of files that turn
    // out missing or too large.
    SettingsFileFacts::Files reader() {
        return SettingsFileFacts::Files{
            .version = [this](const fs::path &path) { return versionOf(path); },
            .read =
                [this](const fs::path &path, std::size_t maxBytes) {
                    ++reads[path];
                    platform::BoundedRead read;
                    read.version = versionOf(path);
                    const auto found = files.find(path);
                    if (found == files.end()) {
                        read.outcome = platform::BoundedRead::Outcome::missing;
                    } else if (found->second.unreadable) {
                        read.outcome = platform::BoundedRead::Outcome::unreadable;
                    } else if (found->second.text.size() > maxBytes) {
                        read.outcome = platform::BoundedRead::Outcome::tooLarge;
                    } else {
                        read.outcome = platform::BoundedRead::Outcome::read;
                        read.text = found->second.text;
                    }
                    return read;
                },
            .changedRecently = [this](const platform::FileVersion &) { return recent; },
            .log = [this](std::string_view line) { log.emplace_back(line); },
        };
    }
};

const fs::path settings = "/home/ada/.claude/settings.json";

} // namespace

TEST(SettingsFileFacts, AFileIsReadOncePerChangeHoweverManyAsk) {
    FakeFiles files;
    files.put(settings, R"({"disableAllHooks": true})");
    SettingsFileFacts facts(files.reader());

    // 25 processes read the same settings in each scan.
    for (int scan = 0; scan < 3; ++scan) {
        // Within one scan and across unchanged scans the answer comes from memory: 75 questions,
        // one read.
        facts.beginScan();
        for (int process = 0; process < 25; ++process) {
            EXPECT_TRUE(facts.claudeTurnsHooksOff(settings));
        }
    }
    EXPECT_EQ(files.reads[settings], 1) << "unchanged: read once";

    files.put(settings, R"({"disableAllHooks": false})");
    facts.beginScan();
    EXPECT_FALSE(facts.claudeTurnsHooksOff(settings));
    EXPECT_FALSE(facts.claudeTurnsHooksOff(settings));
    EXPECT_EQ(files.reads[settings], 2) << "changed: read once more";

    // A file that is not there is not read at all, and once it appears it counts.
    const fs::path project = "/src/web/.claude/settings.json";
    facts.beginScan();
    // A missing file has no version, so it is not read and turns nothing off.
    EXPECT_FALSE(facts.claudeTurnsHooksOff(project));
    EXPECT_EQ(files.reads[project], 0);
    files.put(project, R"({"disableAllHooks": true})");
    facts.beginScan();
    EXPECT_TRUE(facts.claudeTurnsHooksOff(project));
    EXPECT_EQ(files.reads[project], 1);
    EXPECT_TRUE(files.log.empty());
}

TEST(SettingsFileFacts, AFileChangedAMomentAgoIsReadAgainAtTheNextScan) {
    // A second write within the same tick of the file system's clock could leave its version as it
    // is, so what was read of a file changed a moment ago holds for that scan only.
    FakeFiles files;
    files.recent = true;
    files.put(settings, R"({"disableAllHooks": true})");
    SettingsFileFacts facts(files.reader());
    // With recent set, a read holds only for its scan: two questions in one scan read once, and
    // the next scan reads again.
    facts.beginScan();
    facts.claudeTurnsHooksOff(settings);
    facts.claudeTurnsHooksOff(settings);
    EXPECT_EQ(files.reads[settings], 1);
    facts.beginScan();
    facts.claudeTurnsHooksOff(settings);
    EXPECT_EQ(files.reads[settings], 2);
    // Once settled, one more read takes the file as settled, and later scans use that.
    files.recent = false;
    for (int scan = 0; scan < 3; ++scan) {
        facts.beginScan();
        facts.claudeTurnsHooksOff(settings);
    }
    EXPECT_EQ(files.reads[settings], 3) << "read once more, then settled";
}

TEST(SettingsFileFacts, AFileTooLargeOrUnreadableTurnsNothingOffAndIsLoggedOncePerChange) {
    FakeFiles files;
    const std::string off = R"({"disableAllHooks": true})";
    files.put(settings, off + std::string(200, ' '));
    // A read limit of 128 bytes against a file of 25 + 200 bytes.
    SettingsFileFacts facts(files.reader(), 128);

    for (int scan = 0; scan < 3; ++scan) {
        facts.beginScan();
        EXPECT_FALSE(facts.claudeTurnsHooksOff(settings));
        EXPECT_FALSE(facts.claudeTurnsHooksOff(settings));
    }
    EXPECT_EQ(files.reads[settings], 0) << "its size alone tells it is too large";
    ASSERT_EQ(files.log.size(), 1u);
    EXPECT_NE(files.log[0].find(settings.string()), std::string::npos) << files.log[0];

    // Changed, and still too large: said once more.
    files.put(settings, off + std::string(300, ' '));
    // A new version of a file still too large is logged again.
    facts.beginScan();
    EXPECT_FALSE(facts.claudeTurnsHooksOff(settings));
    EXPECT_EQ(files.log.size(), 2u);

    // Within the limit again, it counts.
    files.put(settings, off);
    facts.beginScan();
    EXPECT_TRUE(facts.claudeTurnsHooksOff(settings));

    // A file that could not be read says nothing either.
    files.files[settings].unreadable = true;
    // The put bumps the version so the unreadable flag is met as a change; two scans of that one
    // version log once.
    files.put(settings, off + " ");
    facts.beginScan();
    EXPECT_FALSE(facts.claudeTurnsHooksOff(settings));
    facts.beginScan();
    EXPECT_FALSE(facts.claudeTurnsHooksOff(settings));
    ASSERT_EQ(files.log.size(), 3u);
    EXPECT_NE(files.log[2].find("could not be read"), std::string::npos) << files.log[2];
}

TEST(SettingsFileFacts, OnlyTheFilesOfTheLastScanAreRemembered) {
    FakeFiles files;
    std::vector<fs::path> projects;
    for (int i = 0; i < 50; ++i) {
        projects.push_back("/src/p" + std::to_string(i) + "/.claude/settings.json");
        files.put(projects.back(), "{}");
    }
    SettingsFileFacts facts(files.reader());
    facts.beginScan();
    for (const fs::path &project : projects) {
        facts.claudeTurnsHooksOff(project);
    }
    EXPECT_EQ(facts.remembered(), 50u);
    // Those processes ended; one remains.
    facts.beginScan();
    // beginScan keeps only what the scan before it asked about, so after the scan that asked for
    // projects[0] alone one file stays remembered.
    facts.claudeTurnsHooksOff(projects[0]);
    facts.beginScan();
    EXPECT_EQ(facts.remembered(), 1u);
}

TEST(SettingsFileFacts, OnlyTheLiteralTrueAtTheTopLevelTurnsHooksOff) {
    struct Case {
        const char *name;
        std::string text;
        bool off;
    };
    // Only a top-level object member whose value is the literal true counts; with repeated keys
    // the last decides, a byte order mark is skipped and the key may use escapes, while any text
    // the parser rejects, comments included, turns nothing off. 100000 nested brackets still leave
    // the member after them read.
    const Case cases[] = {
        {"true", R"({"disableAllHooks": true})", true},
        {"among other settings",
         R"json({"permissions": {"allow": ["Bash(make:*)"], "disableAllHooks": false}, "disableAllHooks": true,
             "env": {"A": "1"}})json",
         true},
        {"with a byte order mark", "\xEF\xBB\xBF{\"disableAllHooks\": true}", true},
        {"the key written with an escape", R"({"disable\u0041llHooks": true})", true},
        {"false", R"({"disableAllHooks": false})", false},
        {"the text true", R"({"disableAllHooks": "true"})", false},
        {"the number 1", R"({"disableAllHooks": 1})", false},
        {"an object", R"({"disableAllHooks": {"value": true}})", false},
        {"null", R"({"disableAllHooks": null})", false},
        {"inside another member", R"({"hooks": {"disableAllHooks": true}})", false},
        {"inside a list", R"({"list": [{"disableAllHooks": true}]})", false},
        {"the last of two wins", R"({"disableAllHooks": true, "disableAllHooks": false})", false},
        {"the last of two wins, true", R"({"disableAllHooks": false, "disableAllHooks": true})", true},
        {"a list at the top", R"([{"disableAllHooks": true}])", false},
        {"cut short", R"({"disableAllHooks": true, "env": {)", false},
        {"text after the object", R"({"disableAllHooks": true} x)", false},
        {"a comment", "// hooks off\n{\"disableAllHooks\": true}", false},
        {"empty", "", false},
        {"deeply nested, then the switch",
         "{\"a\": " + std::string(100000, '[') + std::string(100000, ']') + ", \"disableAllHooks\": true}",
         true},
    };
    FakeFiles files;
    SettingsFileFacts facts(files.reader());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each put is a new version, so each case is read afresh.
        files.put(settings, c.text);
        facts.beginScan();
        EXPECT_EQ(facts.claudeTurnsHooksOff(settings), c.off);
    }
}

namespace {

// The real files of a Codex installation, with versions the test decides: a file counts as
// changed only when the test says so, whatever was written into it.
struct FrozenVersions {
    // Versions per path as the test sets them; a path never set reads as 0.
    std::map<fs::path, std::int64_t> versions;

    // Keeps device and regular type from the real file but fixes inode and size and sets both
    // times from the map, so only the map can mark a change.
    void freeze(const fs::path &path, platform::FileVersion &version) {
        // A file replaced by rename is another inode: that too is a change only when the test says.
        version.inode = std::hash<std::string>()(path.string());
        version.size = 0;
        version.modified = version.changed = versions[path];
    }

    SettingsFileFacts::Files reader() {
        SettingsFileFacts::Files files = SettingsFileFacts::Files::system();
        files.version = [this](const fs::path &path) -> std::optional<platform::FileVersion> {
            auto version = platform::fileVersion(path);
            if (version) {
                freeze(path, *version);
            }
            return version;
        };
        // Read results carry a version too and are frozen the same way, so they match the version
        // looked up before.
        files.read = [base = files.read, this](const fs::path &path, std::size_t maxBytes) {
            platform::BoundedRead read = base(path, maxBytes);
            if (read.version) {
                freeze(path, *read.version);
            }
            return read;
        };
        files.changedRecently = [](const platform::FileVersion &) { return false; };
        return files;
    }
};

// Codex's approval of each entry of ours as written now, with `extra` in each entry's state.
std::string approvals(const AgentHookInstaller &codex, const std::string &extra = "") {
    // The hook table of the installed file, or an empty object if it has none.
    const nlohmann::json table = codex.load().value("hooks", nlohmann::json::object());
    std::string config;
    for (const auto &position : codex.ourPositions()) {
        // The hash recorded for each of our entries as it now stands.
        const auto hash = CodexHookTrust::trustedHash(
            position.event, table.at(position.event).at(position.group), position.hook);
        // One state table per entry, keyed as the setup guide keys it, followed by extra.
        config += "[hooks.state.\"" + AgentSetupGuide::codexStateKey(codex, position) +
                  "\"]\ntrusted_hash = \"" + hash.value_or("") + "\"\n" + extra;
    }
    return config;
}

} // namespace

TEST(SettingsFileFacts, TheInstallersFileAndCodexsApprovalsAreAskedAgainOnlyWhenTheyChanged) {
    TempFolder root;
    const fs::path folder = root.path() / ".codex";
    auto codex = AgentHookInstaller::codex("/opt/Pelimor/bin/pelimor-hook", folder / "hooks.json");
    codex.events = {"SessionStart", "Stop"};
    codex.install();
    const fs::path config = folder / "config.toml";
    TempFolder::write(config, approvals(codex));

    FrozenVersions frozen;
    SettingsFileFacts facts(frozen.reader());
    facts.beginScan();
    EXPECT_EQ(facts.installed(codex), true);
    // Any approval postdates the distant past.
    EXPECT_TRUE(facts.codexTrusted(codex, config, Date::distantPast()));
    EXPECT_FALSE(facts.codexEntryTurnedOff(codex, config));

    // Written over, but as far as their versions tell, unchanged: not looked at again.
    TempFolder::write(config, approvals(codex, "enabled = false\n"));
    // The hooks file is emptied and the approvals turned off, yet with frozen versions neither
    // counts as a change.
    TempFolder::write(codex.configURL, "{}");
    facts.beginScan();
    EXPECT_EQ(facts.installed(codex), true);
    EXPECT_TRUE(facts.codexTrusted(codex, config, Date::distantPast()));
    EXPECT_FALSE(facts.codexEntryTurnedOff(codex, config));
    // Another date the approval must postdate is asked afresh.
    EXPECT_FALSE(facts.codexTrusted(codex, config, Date::distantFuture()));

    // Their changes seen: looked at again.
    frozen.versions[config] = 1;
    facts.beginScan();
    EXPECT_TRUE(facts.codexEntryTurnedOff(codex, config)) << "the positions are those last seen";
    // Now the hooks file too: its empty table means not installed, so nothing is approved or
    // turned off.
    frozen.versions[codex.configURL] = 1;
    facts.beginScan();
    EXPECT_EQ(facts.installed(codex), false);
    EXPECT_FALSE(facts.codexTrusted(codex, config, Date::distantPast()));
    EXPECT_FALSE(facts.codexEntryTurnedOff(codex, config));
}

TEST(SettingsFileFacts, HooksInAFileTooLargeToReadAreNeitherThereNorGoneNorApproved) {
    TempFolder root;
    const fs::path folder = root.path() / ".codex";
    auto codex = AgentHookInstaller::codex("/opt/Pelimor/bin/pelimor-hook", folder / "hooks.json");
    codex.install();
    const fs::path config = folder / "config.toml";
    TempFolder::write(config, approvals(codex, "enabled = false\n"));
    std::vector<std::string> log;
    SettingsFileFacts::Files files = SettingsFileFacts::Files::system();
    files.log = [&](std::string_view line) { log.emplace_back(line); };
    // A 256-byte limit keeps both the installed hooks file and config.toml from being read.
    SettingsFileFacts facts(files, 256);
    facts.beginScan();
    // Too large to read, the hooks file is neither installed nor missing, so the answer is empty.
    EXPECT_EQ(facts.installed(codex), std::nullopt);
    EXPECT_FALSE(facts.codexTrusted(codex, config, Date::distantPast()));
    EXPECT_FALSE(facts.codexEntryTurnedOff(codex, config));
    ASSERT_EQ(log.size(), 2u) << "the hooks file and config.toml, each once";
    EXPECT_NE(log[0].find(".codex/"), std::string::npos);
    EXPECT_NE(log[1].find(".codex/"), std::string::npos);
}

TEST(SettingsFileFacts, AFileRewrittenAtTheSameSizeWithItsOldModificationTimeIsReadAgain) {
    // As `cp -p`, `rsync -t` or an unpacked archive leave it: the same file, the same size, the same
    // modification time; only its change time tells.
    TempFolder root;
    const fs::path file = root.path() / ".claude/settings.json";
    TempFolder::write(file, R"({"disableAllHooks": false})");
    // Access and modification time both set to the same fixed second.
    const timespec old[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    const auto before = platform::fileVersion(file).value();
    SettingsFileFacts::Files files = SettingsFileFacts::Files::system();
    // Settled, as any file is some seconds after its change.
    files.changedRecently = [](const platform::FileVersion &) { return false; };
    SettingsFileFacts facts(files);
    facts.beginScan();
    EXPECT_FALSE(facts.claudeTurnsHooksOff(file));

    // Written within the same second of the file system's clock as its last change would be too.
    TempFolder::write(file, R"({"disableAllHooks": true })");
    // The same-size write turned false into true; restoring the old modification time leaves only
    // the change time to differ.
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    const auto after = platform::fileVersion(file).value();
    ASSERT_EQ(after.inode, before.inode);
    ASSERT_EQ(after.size, before.size);
    ASSERT_EQ(after.modified, before.modified);
    facts.beginScan();
    EXPECT_TRUE(facts.claudeTurnsHooksOff(file));
}

TEST(SettingsFileFacts, TheReadBoundHoldsAtItsByteAndForAFileThatGrowsBetweenTheLookAndTheRead) {
    TempFolder root;
    const fs::path file = root.path() / ".claude/settings.json";
    const std::string off = R"({"disableAllHooks": true, "padding": ")";
    // Builds a JSON object of exactly size bytes: the prefix, x padding, then the closing quote
    // and brace.
    const auto padded = [&](std::size_t size) {
        return off + std::string(size - off.size() - 2, 'x') + "\"}";
    };
    std::vector<std::string> log;
    SettingsFileFacts::Files files = SettingsFileFacts::Files::system();
    files.changedRecently = [](const platform::FileVersion &) { return false; };
    files.log = [&](std::string_view line) { log.emplace_back(line); };

    struct Case {
        std::size_t size;
        bool counts;
    };
    // A file of exactly the limit is read and counts; one byte more is refused and logged.
    for (const Case &c : {Case{SettingsFileFacts::defaultReadLimit, true},
                          Case{SettingsFileFacts::defaultReadLimit + 1, false}}) {
        SCOPED_TRACE(c.size);
        TempFolder::write(file, padded(c.size));
        // A fresh facts object per case, so nothing remembered from the other size carries over.
        SettingsFileFacts facts(files);
        facts.beginScan();
        EXPECT_EQ(facts.claudeTurnsHooksOff(file), c.counts);
        EXPECT_EQ(log.empty(), c.counts);
        log.clear();
    }
}

TEST(SettingsFileFacts, CodexsConfigurationThatGrowsPastTheBoundBeforeItIsReadApprovesNothing) {
    TempFolder root;
    const fs::path folder = root.path() / ".codex";
    auto codex = AgentHookInstaller::codex("/opt/Pelimor/bin/pelimor-hook", folder / "hooks.json");
    codex.events = {"SessionStart", "Stop"};
    codex.install();
    const fs::path config = folder / "config.toml";
    const std::string approved = approvals(codex);
    std::map<fs::path, int> reads;
    std::vector<std::string> log;
    SettingsFileFacts::Files files = SettingsFileFacts::Files::system();
    files.changedRecently = [](const platform::FileVersion &) { return false; };
    files.log = [&](std::string_view line) { log.emplace_back(line); };
    // Looked at, it holds its approvals alone; by the time it is read, a comment past the bound
    // follows them.
    files.read = [&, read = files.read](const fs::path &file, std::size_t maxBytes) {
        ++reads[file];
        if (file == config) {
            TempFolder::write(config,
                              approved + "#" + std::string(SettingsFileFacts::defaultReadLimit, '0') + "\n");
        }
        return read(file, maxBytes);
    };
    TempFolder::write(config, approved);
    SettingsFileFacts facts(files);
    facts.beginScan();
    EXPECT_EQ(facts.installed(codex), true);
    // The read finds the file too large, so nothing is approved or turned off, and it is logged
    // once.
    EXPECT_FALSE(facts.codexTrusted(codex, config, Date::distantPast()));
    EXPECT_FALSE(facts.codexEntryTurnedOff(codex, config));
    EXPECT_EQ(reads[config], 1) << "read once for both questions";
    EXPECT_EQ(reads[codex.configURL], 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(config.string()), std::string::npos) << log[0];

    // Within the bound, the same approvals count, from one read of each file.
    TempFolder::write(config, approved);
    reads.clear();
    // The plain system read replaces the growing one, and reads are still counted.
    files.read = [&, read = SettingsFileFacts::Files::system().read](const fs::path &file,
                                                                     std::size_t maxBytes) {
        ++reads[file];
        return read(file, maxBytes);
    };
    SettingsFileFacts again(files);
    again.beginScan();
    EXPECT_EQ(again.installed(codex), true);
    EXPECT_TRUE(again.codexTrusted(codex, config, Date::distantPast()));
    EXPECT_FALSE(again.codexEntryTurnedOff(codex, config));
    EXPECT_EQ(reads[config], 1);
    EXPECT_EQ(reads[codex.configURL], 1);
}
