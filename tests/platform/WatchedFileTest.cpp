#include "platform/fs/WatchedFile.h"

#include "tests/platform/KilledWriter.h"
#include "tests/support/TempFolder.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace pelimor::platform;
using pelimor::testing::TempFolder;

namespace {

// An open with truncation empties the file before the writer's descriptor shows in /proc. Without a
// lease to tell, an empty file whose contents just changed is taken for one being saved; one empty
// for a while is empty. A lease tells at once.
/// The time the empty-file tests stand the clock at.
std::chrono::system_clock::time_point standingStill;

TEST(WatchedFileTest, AnEmptyFileJustTruncatedCountsAsBeingSavedWhereNoLeaseTells) {
    using namespace std::chrono;
    struct Case {
        const char *what;
        bool leases;
        milliseconds changedAgo;
        WatchedFile::State state;
    } const cases[] = {
        {"just emptied, without a lease", false, milliseconds(50), WatchedFile::State::busy},
        {"empty for a while, without a lease", false, milliseconds(5000), WatchedFile::State::read},
        {"a moment ahead of the clock", false, -milliseconds(500), WatchedFile::State::busy},
        {"set ahead by the clock going back", false, -milliseconds(3600000), WatchedFile::State::read},
        {"just emptied, leased", true, milliseconds(50), WatchedFile::State::read},
    };
    // The clock stands still, so a slow look (the search of /proc for a writer) ages nothing, and years
    // from the wall clock's time, so that an age read on the wall clock instead is far off however quick
    // the look. The file's time is a whole second, which every file system keeps exactly.
    const system_clock::time_point changed{seconds(1000000000)};
    const struct timespec times[2] = {
        {0, UTIME_OMIT},
        {static_cast<time_t>(duration_cast<seconds>(changed.time_since_epoch()).count()), 0}};
    const auto realClock = WatchedFile::clock;
    WatchedFile::clock = [] { return standingStill; };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::filesystem::path file = folder.path() / "settings.json";
        TempFolder::write(file, "");
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        standingStill = changed + c.changedAgo;
        EXPECT_EQ(WatchedFile(file, c.leases).state(), c.state);
    }
    WatchedFile::clock = realClock;
}

// MARK: - Saves that land while the file is swapped

const std::string usersFile = R"({"model": "opus"})";
const std::string pelimorsFile = R"({"model": "opus", "hooks": {"Stop": "pelimor-hook"}})";
const std::string firstSave = R"({"model": "sonnet", "save": 1})";
const std::string secondSave = R"({"model": "haiku", "save": 2})";

std::string contents(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void saveByRename(const std::filesystem::path &file, const std::string &text) {
    const std::filesystem::path fresh = file.string() + ".saving";
    TempFolder::write(fresh, text);
    std::filesystem::rename(fresh, file);
}

/// Saves in place into whatever file the path names now, as Node's fs.writeFileSync does.
void saveInPlace(const std::filesystem::path &file, const std::string &text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

using pelimor::testing::namesIn;

// A save renamed into place just before Pelimor's file went in makes the swap go back; a second save
// that lands in the moment before the swap is undone, renamed over Pelimor's file or written into it,
// is the newest and stays at the path. Undoing the swap never puts it under the temporary name, from
// where it would be deleted with Pelimor's copy. The first save, taken out again, is deleted only once
// its writer is done with it: one still writing it keeps it, under the temporary name, and no later
// write deletes it there.
TEST(WatchedFileTest, ASaveLandingJustBeforeTheSwapIsUndoneStaysAtThePath) {
    struct Case {
        const char *what;
        bool leases;
        bool secondInPlace;
        bool firstStillWritten;
    } const cases[] = {
        {"renamed over, with a lease", true, false, false},
        {"renamed over, without a lease", false, false, false},
        {"written in place, with a lease", true, true, false},
        {"written in place, without a lease", false, true, false},
        {"renamed over, the first save still being written", true, false, true},
        {"written in place, the first save still being written", false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::filesystem::path file = folder.path() / "settings.json";
        TempFolder::write(file, usersFile);

        int undos = 0;
        int firstWriter = -1;
        {
            WatchedFile watched(file, c.leases);
            ASSERT_EQ(watched.state(), WatchedFile::State::read);
            StagedFile staged(file, pelimorsFile);
            watched.steps.beforeExchange = [&] {
                if (!c.firstStillWritten) {
                    saveByRename(file, firstSave);
                    return;
                }
                const std::filesystem::path fresh = file.string() + ".saving";
                firstWriter = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                ASSERT_GE(firstWriter, 0);
                ASSERT_EQ(::write(firstWriter, firstSave.data(), firstSave.size()),
                          static_cast<ssize_t>(firstSave.size()));
                std::filesystem::rename(fresh, file);
            };
            watched.steps.settle = [] {};
            watched.steps.beforeUndo = [&] {
                if (undos++ == 0) {
                    c.secondInPlace ? saveInPlace(file, secondSave) : saveByRename(file, secondSave);
                }
            };
            EXPECT_FALSE(watched.replaceWith(staged)) << "the file read was not the one swapped out";
        }
        if (firstWriter >= 0) {
            ::close(firstWriter);
        }
        writeFileAtomically(folder.path() / "other.json", "{}"); // a write beside it, of another file
        EXPECT_GE(undos, 1);
        EXPECT_EQ(contents(file), secondSave);
        std::vector<std::string> names = namesIn(folder.path());
        std::erase(names, "other.json");
        if (!c.firstStillWritten) {
            EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
            continue;
        }
        ASSERT_EQ(names.size(), 2u) << "the save still being written is kept";
        EXPECT_EQ(contents(folder.path() / names[0]), firstSave);
        writeFileAtomically(file, secondSave);
        EXPECT_EQ(namesIn(folder.path()).size(), 3u) << "nor does a later write delete it";
    }
}

// A save that lands between the last look and the swap is swapped out, and the program that made it
// finds it gone until it is put back. So the last look at the path is the very call before the swap,
// and once the swap has taken a save out, the only calls before the one that puts it back pin what
// came out: nothing that could as well come after (naming or marking a file, reading Pelimor's copy,
// searching /proc for writers).
TEST(WatchedFileTest, NothingComesBetweenTheLastLookAndTheSwapNorBeforeASaveGoesBack) {
    enum class Landing { none, renamed, inPlace };
    struct Case {
        const char *what;
        bool deleting;
        bool leases;
        Landing landing;
    } const cases[] = {
        {"swapped in, with a lease", false, true, Landing::none},
        {"swapped in, without a lease", false, false, Landing::none},
        {"deleted, with a lease", true, true, Landing::none},
        {"a save renamed in, with a lease", false, true, Landing::renamed},
        {"a save renamed in, without a lease", false, false, Landing::renamed},
        {"a save written in place, without a lease", false, false, Landing::inPlace},
        {"a save renamed in while deleting", true, true, Landing::renamed},
    };
    if (!pelimor::testing::systemCallsOf([] {})) {
        GTEST_SKIP() << "a child cannot be traced here (ptrace is not allowed)";
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::filesystem::path file = folder.path() / "settings.json";
        TempFolder::write(file, usersFile);
        const auto calls = pelimor::testing::systemCallsOf([&] {
            std::optional<StagedFile> staged;
            if (!c.deleting) {
                staged.emplace(file, pelimorsFile);
            }
            WatchedFile watched(file, c.leases);
            watched.steps.settle = [] {};
            watched.steps.beforeExchange = [&] {
                if (c.landing == Landing::renamed) {
                    saveByRename(file, firstSave);
                } else if (c.landing == Landing::inPlace) {
                    saveInPlace(file, firstSave);
                }
            };
            const bool placed = c.deleting ? watched.remove() : watched.replaceWith(*staged);
            if (placed != (c.landing == Landing::none)) {
                ::_exit(3);
            }
        });
        ASSERT_TRUE(calls) << "the write did not go as planned";
        const unsigned swapFlag = c.deleting ? RENAME_NOREPLACE : RENAME_EXCHANGE;
        std::vector<std::size_t> swaps;
        for (std::size_t i = 0; i < calls->size(); ++i) {
            if ((*calls)[i].number == SYS_renameat2 && (*calls)[i].arguments[4] == swapFlag) {
                swaps.push_back(i);
            }
        }
        ASSERT_GE(swaps.size(), c.landing == Landing::none ? 1u : 2u);
        if (c.landing == Landing::none) {
            ASSERT_GT(swaps[0], 0u);
            EXPECT_EQ((*calls)[swaps[0] - 1].number, SYS_newfstatat)
                << "the call before the swap is the last look at the path, not "
                << pelimor::testing::systemCallName((*calls)[swaps[0] - 1].number);
            continue;
        }
        EXPECT_EQ(contents(file), firstSave);
        for (std::size_t i = swaps[0] + 1; i < swaps[1]; ++i) {
            const long call = (*calls)[i].number;
            EXPECT_TRUE(call == SYS_openat || call == SYS_newfstatat || call == SYS_fstat)
                << "before the save goes back: " << pelimor::testing::systemCallName(call);
        }
    }
}

// A writer that found the old file at the path just before the swap (its open had looked the name
// up) reaches that file only after the swapped-out file was first looked at: the swap is undone, so
// the save lands in the file at the path, whether Pelimor was rewriting the file or deleting it.
TEST(WatchedFileTest, AWriterThatFoundTheOldFileBeforeTheSwapKeepsItsSave) {
    struct Case {
        const char *what;
        bool leases;
        bool deleting;
    } const cases[] = {
        {"rewriting, with a lease", true, false},
        {"rewriting, without a lease", false, false},
        {"deleting, with a lease", true, true},
        {"deleting, without a lease", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::filesystem::path file = folder.path() / "settings.json";
        TempFolder::write(file, usersFile);
        const std::string viaWriter = "/proc/self/fd/";
        std::string writersPath;
        bool saved = false;
        {
            WatchedFile watched(file, c.leases);
            ASSERT_EQ(watched.state(), WatchedFile::State::read);
            std::optional<StagedFile> staged;
            if (!c.deleting) {
                staged.emplace(file, pelimorsFile);
            }
            // The writer's open has looked the name up: it holds the old file, not yet for writing.
            const int found = ::open(file.c_str(), O_PATH | O_CLOEXEC);
            ASSERT_GE(found, 0);
            writersPath = viaWriter + std::to_string(found);
            watched.steps.settle = [] {};
            watched.steps.afterCheck = [&] {
                // Now it asks for write access. Under a lease the kernel holds it until the lease is
                // given back (here it is told so at once, and opens again below); without one it
                // saves at once.
                const int fd = ::open(writersPath.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    EXPECT_EQ(::write(fd, firstSave.data(), firstSave.size()),
                              static_cast<ssize_t>(firstSave.size()));
                    ::close(fd);
                    saved = true;
                } else {
                    EXPECT_EQ(errno, EWOULDBLOCK);
                }
            };
            EXPECT_FALSE(c.deleting ? watched.remove() : watched.replaceWith(*staged));
        }
        if (!saved) {
            saveInPlace(writersPath, firstSave); // the lease is given back: the waiting open goes on
        }
        ::close(std::stoi(writersPath.substr(viaWriter.size())));
        EXPECT_EQ(contents(file), firstSave);
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"settings.json"});
    }
}

// Pelimor ended (a logout's SIGTERM, or SIGKILL) at each point of a swap where a file stands under a
// name of its own: the file at the path is whole, the old one or Pelimor's, and the next write of that
// file takes away what was left, but never a save of another program's that was to go back.
TEST(WatchedFileTest, AWriteEndedAtAnyPointOfTheSwapLeavesNothingTheNextWriteKeeps) {
    enum class Point { beforeExchange, afterCheck, beforeUndo };
    struct Case {
        const char *what;
        Point point;
        bool deleting;
        bool leases;
        std::optional<std::string> atPath;
        /// Names in the folder after the next write.
        std::size_t namesLeft;
    } const cases[] = {
        {"Pelimor's copy named, not yet swapped in", Point::beforeExchange, false, true, usersFile, 1},
        {"the same, without a lease", Point::beforeExchange, false, false, usersFile, 1},
        {"the file read taken out, not yet deleted", Point::afterCheck, false, true, pelimorsFile, 1},
        {"the same, without a lease", Point::afterCheck, false, false, pelimorsFile, 1},
        {"the file read moved aside to be deleted", Point::afterCheck, true, true, std::nullopt, 1},
        {"the same, without a lease", Point::afterCheck, true, false, std::nullopt, 1},
        // The save taken out was the newest; it would have gone back. It is the user's: it stays.
        {"another program's save taken out, not yet put back", Point::beforeUndo, false, true, pelimorsFile,
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::filesystem::path file = folder.path() / "settings.json";
        TempFolder::write(file, usersFile);
        const int signal = pelimor::testing::signalEndingWrite([&] {
            WatchedFile watched(file, c.leases);
            std::optional<StagedFile> staged;
            if (!c.deleting) {
                staged.emplace(file, pelimorsFile);
            }
            watched.steps.settle = [] {};
            const auto end = [] { ::raise(SIGKILL); };
            switch (c.point) {
            case Point::beforeExchange:
                watched.steps.beforeExchange = end;
                break;
            case Point::afterCheck:
                watched.steps.afterCheck = end;
                break;
            case Point::beforeUndo:
                watched.steps.beforeExchange = [&] { saveByRename(file, firstSave); };
                watched.steps.beforeUndo = end;
                break;
            }
            (void)(c.deleting ? watched.remove() : watched.replaceWith(*staged));
        });
        ASSERT_EQ(signal, SIGKILL) << "the write was to end at the chosen point";
        if (c.atPath) {
            EXPECT_EQ(contents(file), *c.atPath);
        } else {
            EXPECT_FALSE(std::filesystem::exists(file));
        }

        writeFileAtomically(file, "{}");
        const std::vector<std::string> names = namesIn(folder.path());
        EXPECT_EQ(contents(file), "{}");
        ASSERT_EQ(names.size(), c.namesLeft);
        if (c.namesLeft == 2) {
            const std::string kept = names[0] == "settings.json" ? names[1] : names[0];
            EXPECT_EQ(contents(folder.path() / kept), firstSave);
        }
    }
}

// Pelimor ended (by SIGKILL, or by a logout's SIGTERM, which it does not catch) right after any system
// call of a write, from the staging of the new contents to the end: the file at the path is whole, the
// old one or the new, and the next write of that file leaves nothing else in the folder.
TEST(WatchedFileTest, AWriteKilledAfterAnySystemCallLeavesNothingTheNextWriteKeeps) {
    enum class Way { swapped, deleted, plainRename };
    struct Case {
        const char *what;
        Way way;
        bool leases;
        bool unnamedCopies;
        std::optional<std::string> before;
        std::optional<std::string> after;
    } const cases[] = {
        {"install, with a lease", Way::swapped, true, true, usersFile, pelimorsFile},
        {"install, without a lease", Way::swapped, false, true, usersFile, pelimorsFile},
        {"uninstall, with a lease", Way::swapped, true, true, pelimorsFile, usersFile},
        {"install where copies are named from the start", Way::swapped, true, false, usersFile, pelimorsFile},
        {"a first install, the file missing", Way::swapped, true, true, std::nullopt, pelimorsFile},
        {"uninstall deleting the file", Way::deleted, true, true, pelimorsFile, std::nullopt},
        {"a plain atomic write", Way::plainRename, true, true, usersFile, pelimorsFile},
    };
    if (pelimor::testing::killedAfterSystemCall([] {}, 0).failed) {
        GTEST_SKIP() << "a child cannot be traced here (ptrace or seccomp is not allowed)";
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto failures = [] {
            return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        };
        const int failuresBefore = failures();
        for (long point = 0;; ++point) {
            TempFolder folder;
            const std::filesystem::path file = folder.path() / "settings.json";
            if (c.before) {
                TempFolder::write(file, *c.before);
            }
            const pelimor::testing::SystemCallEnd end = pelimor::testing::killedAfterSystemCall(
                [&] {
                    StagedFile::unnamedCopies = c.unnamedCopies;
                    if (c.way == Way::plainRename) {
                        writeFileAtomically(file, *c.after);
                        return;
                    }
                    std::optional<StagedFile> staged;
                    if (c.after) {
                        staged.emplace(file, *c.after);
                    }
                    WatchedFile watched(file, c.leases);
                    if (watched.unchanged()) {
                        (void)(c.after ? watched.replaceWith(*staged) : watched.remove());
                    }
                },
                point);
            ASSERT_FALSE(end.failed) << "the child could not be traced";
            SCOPED_TRACE("ended after " + std::to_string(point) + " calls that change files, the last " +
                         pelimor::testing::systemCallName(end.lastCall));
            const std::optional<std::string> atPath =
                std::filesystem::exists(file) ? std::optional(contents(file)) : std::nullopt;
            EXPECT_TRUE(atPath == c.before || atPath == c.after) << "the file is whole";
            if (!end.killed) {
                EXPECT_EQ(atPath, c.after) << "the write finished";
            }

            writeFileAtomically(file, "{}");
            EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"settings.json"});
            EXPECT_EQ(contents(file), "{}");
            if (!end.killed || failures() > failuresBefore) {
                break; // every point done, or the first one that fails shown alone
            }
        }
    }
}

// Another write of the same file (another Pelimor, or this one's next attempt) first clears away what
// writes cut short left beside it, at whatever moment it comes. A copy already named beside the file
// and about to go in is no such thing: it goes in all the same.
TEST(WatchedFileTest, ACopyAboutToGoInIsNoLeftoverToAnotherWrite) {
    enum class Way { swapped, created, plainRename };
    struct Case {
        const char *what;
        Way way;
        bool unnamedCopies;
    } const cases[] = {
        {"swapped in", Way::swapped, true},
        {"swapped in, named from the start", Way::swapped, false},
        {"put where there was no file", Way::created, true},
        {"renamed over the file", Way::plainRename, true},
        {"renamed over the file, named from the start", Way::plainRename, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StagedFile::unnamedCopies = c.unnamedCopies;
        TempFolder folder;
        const std::filesystem::path file = folder.path() / "settings.json";
        if (c.way != Way::created) {
            TempFolder::write(file, usersFile);
        }
        WatchedFile watched(file);
        StagedFile staged(file, pelimorsFile);
        (void)staged.name();
        std::optional<StagedFile> another;
        another.emplace(file, "{}"); // staging its own copy is where a write clears the folder
        another.reset();
        bool placed = false;
        EXPECT_NO_THROW(placed = c.way == Way::plainRename ? (staged.commit(), true)
                                                           : watched.replaceWith(staged));
        EXPECT_TRUE(placed);
        EXPECT_EQ(contents(file), pelimorsFile);
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"settings.json"});
    }
    StagedFile::unnamedCopies = true;
}

} // namespace
