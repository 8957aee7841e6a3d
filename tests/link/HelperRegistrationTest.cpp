// The helper's registration program as a program: a test build of it, which writes under a root
// folder it is given, and the shipped build, which must take no such folder.

#include "helper-daemon/register/HelperRegistration.h"
#include "helper-daemon/register/HelperInstallLayout.h"
#include "helper-daemon/register/RegistrationStatus.h"
#include "platform/fs/AtomicFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

using namespace pelimor::helper;
using pelimor::testing::runChild;
using pelimor::testing::TempFolder;

namespace {

namespace fs = std::filesystem;

/// The program's messages are not what these tests look at.
const pelimor::testing::ChildStreams quiet{.log = "/dev/null"};

/// Every entry under `root`, relative to it, folders ending in "/".
std::set<std::string> treeUnder(const fs::path &root) {
    std::set<std::string> entries;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        entries.insert("/" + entry.path().lexically_relative(root).string() +
                       (entry.is_directory() && !entry.is_symlink() ? "/" : ""));
    }
    return entries;
}

/// Every file under `root`, relative to it.
std::set<std::string> filesUnder(const fs::path &root) {
    std::set<std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) {
            files.insert("/" + entry.path().lexically_relative(root).string());
        }
    }
    return files;
}

class HelperRegistrationTest : public ::testing::Test {
protected:
    /// A root with the helper program installed, as the application's package leaves it.
    void SetUp() override {
        const fs::path helper = underRoot(root.path(), layout::helperExecutable);
        TempFolder::write(helper, "#!/bin/sh\n");
        fs::permissions(helper, fs::perms::owner_exec, fs::perm_options::add);
        // As a package leaves them, whatever the umask of the test's run.
        for (fs::path folder = helper.parent_path(); folder != root.path(); folder = folder.parent_path()) {
            fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        }
    }

    int registration(const std::string &action) {
        return runChild({PELIMOR_REGISTER_FOR_TESTS, action, "--root=" + root.path().string()}, quiet);
    }

    /// What an install says, refused, with `folder` given `mode` and `owner`: it is refused as an
    /// unsafe place and writes nothing. The folder is given back as it was.
    std::string refusedWithFolder(const fs::path &folder, fs::perms mode, uid_t owner) {
        const auto before = treeUnder(root.path());
        const fs::perms was = fs::status(folder).permissions();
        fs::permissions(folder, mode);
        EXPECT_EQ(::chown(folder.c_str(), owner, static_cast<gid_t>(-1)), 0);
        TempFolder logs;
        EXPECT_EQ(runChild({PELIMOR_REGISTER_FOR_TESTS, "install", "--root=" + root.path().string()},
                           {.log = logs.path() / "log"}),
                  RegistrationStatus::unsafePlace);
        EXPECT_EQ(treeUnder(root.path()), before) << "nothing written";
        EXPECT_EQ(::chown(folder.c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
        fs::permissions(folder, was);
        return pelimor::platform::readRegularFile(logs.path() / "log").value_or("");
    }

    /// Whether each registered file exists at its real place, outside any root.
    static std::vector<bool> realFilesPresent() {
        std::vector<bool> present;
        for (const RegisteredFile &file : registeredFiles()) {
            present.push_back(fs::exists(file.path));
        }
        return present;
    }

    TempFolder root;
};

TEST_F(HelperRegistrationTest, InstallWritesTheThreeFilesUnderTheRootAndUninstallRemovesThem) {
    const auto outside = realFilesPresent();
    const std::set<std::string> helperOnly = {layout::helperExecutable};
    const std::set<std::string> registered = {layout::helperExecutable, layout::activationFile,
                                              layout::unitFile, layout::policyFile};

    ASSERT_EQ(registration("install"), RegistrationStatus::ok);
    EXPECT_EQ(filesUnder(root.path()), registered);
    for (const RegisteredFile &file : registeredFiles()) {
        SCOPED_TRACE(file.path.string());
        const fs::path written = underRoot(root.path(), file.path);
        EXPECT_EQ(pelimor::platform::readRegularFile(written), std::string(file.contents));
        EXPECT_EQ(fs::status(written).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::others_read);
    }
    // The bus starts the helper program installed beside the application, through its unit.
    EXPECT_NE(
        std::string(layout::activationContents).find(std::string("Exec=") + layout::helperExecutable + "\n"),
        std::string::npos);
    EXPECT_NE(std::string(layout::activationContents).find(std::string("SystemdService=") + layout::unitName),
              std::string::npos);
    EXPECT_NE(
        std::string(layout::unitContents).find(std::string("ExecStart=") + layout::helperExecutable + "\n"),
        std::string::npos);

    ASSERT_EQ(registration("install"), RegistrationStatus::ok) << "a second install is harmless";
    EXPECT_EQ(filesUnder(root.path()), registered);

    ASSERT_EQ(registration("uninstall"), RegistrationStatus::ok);
    EXPECT_EQ(filesUnder(root.path()), helperOnly);
    EXPECT_EQ(registration("uninstall"), RegistrationStatus::ok) << "nothing left to remove is no error";
    EXPECT_EQ(realFilesPresent(), outside) << "nothing was written outside the root";
}

TEST_F(HelperRegistrationTest, WithoutTheHelperProgramNothingIsRegistered) {
    fs::remove(underRoot(root.path(), layout::helperExecutable));
    EXPECT_EQ(registration("install"), RegistrationStatus::helperMissing);
    EXPECT_TRUE(filesUnder(root.path()).empty());
}

TEST_F(HelperRegistrationTest, AFolderThatCannotBeCreatedFailsTheInstall) {
    // A file where the policy's folder should be; refused even to root.
    const fs::path policyFolder = underRoot(root.path(), layout::policyFile).parent_path();
    fs::remove_all(policyFolder);
    TempFolder::write(policyFolder, "in the way");
    EXPECT_EQ(registration("install"), RegistrationStatus::cannotWrite);
    EXPECT_EQ(pelimor::platform::readRegularFile(policyFolder), "in the way");
}

// Run as root, the program must not be turned by a link planted at a path it writes or removes: a
// linked file is replaced or removed as the link itself, a linked folder is refused.
TEST_F(HelperRegistrationTest, LinksAtItsPathsAreNeverFollowed) {
    TempFolder elsewhere;
    const fs::path victim = elsewhere.path() / "victim";
    TempFolder::write(victim, "precious");
    const fs::path activation = underRoot(root.path(), layout::activationFile);
    fs::create_directories(activation.parent_path());
    fs::create_symlink(victim, activation);

    ASSERT_EQ(registration("install"), RegistrationStatus::ok);
    EXPECT_EQ(pelimor::platform::readRegularFile(victim), "precious");
    EXPECT_FALSE(fs::is_symlink(activation));
    EXPECT_EQ(pelimor::platform::readRegularFile(activation), std::string(layout::activationContents));

    fs::remove(activation);
    fs::create_symlink(victim, activation);
    ASSERT_EQ(registration("uninstall"), RegistrationStatus::ok);
    EXPECT_FALSE(fs::exists(fs::symlink_status(activation)));
    EXPECT_EQ(pelimor::platform::readRegularFile(victim), "precious");

    // The policy's folder is a link to a folder elsewhere: nothing lands there.
    const fs::path policyFolder = underRoot(root.path(), layout::policyFile).parent_path();
    fs::remove_all(policyFolder);
    fs::create_symlink(elsewhere.path(), policyFolder);
    EXPECT_EQ(registration("install"), RegistrationStatus::cannotWrite);
    EXPECT_EQ(registration("uninstall"), RegistrationStatus::cannotWrite);
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 1);
}

// The bus runs the helper as root, so a helper program another user could change is refused.
TEST_F(HelperRegistrationTest, AHelperProgramOthersCanChangeIsRefused) {
    const fs::path helper = underRoot(root.path(), layout::helperExecutable);
    fs::permissions(helper, fs::perms::all);
    EXPECT_EQ(registration("install"), RegistrationStatus::unsafePlace);
    fs::permissions(helper, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::group_write);
    EXPECT_EQ(registration("install"), RegistrationStatus::unsafePlace);

    fs::permissions(helper, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const fs::path linked = helper.parent_path() / "linked-helper";
    fs::rename(helper, linked);
    fs::create_symlink(linked, helper);
    EXPECT_EQ(registration("install"), RegistrationStatus::helperMissing) << "a link is not the program";
    fs::remove(helper);
    fs::rename(linked, helper);

    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(helper.c_str(), 65534, 65534), 0);
        EXPECT_EQ(registration("install"), RegistrationStatus::unsafePlace) << "another user's program";
        ASSERT_EQ(::chown(helper.c_str(), 0, 0), 0);
    }
    EXPECT_EQ(filesUnder(root.path()), std::set<std::string>{layout::helperExecutable});
    EXPECT_EQ(registration("install"), RegistrationStatus::ok);
}

// Whoever may write to a folder above the helper may rename their own program over it, which the
// bus would then start as root: every folder from the root down must be root's own and closed to
// everybody else, a sticky folder open to all included.
TEST_F(HelperRegistrationTest, AFolderAboveTheHelperThatOthersCanChangeIsRefused) {
    const fs::path helper = underRoot(root.path(), layout::helperExecutable);
    const fs::path libexec = helper.parent_path();
    struct Case {
        const char *name;
        fs::path folder;
        fs::perms mode;
        uid_t owner;
    };
    const auto usual = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                       fs::perms::others_read | fs::perms::others_exec;
    std::vector<Case> cases = {
        {"a folder its group may write", libexec, usual | fs::perms::group_write, ::geteuid()},
        {"a sticky folder anybody may write", libexec, fs::perms::all | fs::perms::sticky_bit, ::geteuid()},
        {"the root itself open to all", root.path(), fs::perms::all | fs::perms::sticky_bit, ::geteuid()},
        {"a folder two levels up its group may write", libexec.parent_path(), usual | fs::perms::group_write,
         ::geteuid()},
    };
    if (::geteuid() == 0) {
        cases.push_back({"another user's folder", libexec, usual, 65534});
        cases.push_back({"another user's folder near the root", libexec.parent_path(), usual, 65534});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = refusedWithFolder(c.folder, c.mode, c.owner);
        EXPECT_NE(out.find(c.folder.string()), std::string::npos) << "names the folder: " << out;
    }
    EXPECT_EQ(registration("install"), RegistrationStatus::ok);
}

// A refusal half-way leaves nothing behind: the files written before it, and the folders made for
// them, would register a helper the system can only half start.
TEST_F(HelperRegistrationTest, ARefusedInstallLeavesNothingWritten) {
    TempFolder elsewhere;
    // The policy, written last, goes where a link stands for its folder.
    const fs::path policyFolder = underRoot(root.path(), layout::policyFile).parent_path();
    fs::create_directories(policyFolder.parent_path());
    fs::create_symlink(elsewhere.path(), policyFolder);
    const auto before = treeUnder(root.path());
    EXPECT_EQ(registration("install"), RegistrationStatus::cannotWrite);
    EXPECT_EQ(treeUnder(root.path()), before) << "no activation file, unit or folder left";
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));

    // The same with a registration already there: it stays as it was, not removed or half replaced.
    fs::remove(policyFolder);
    ASSERT_EQ(registration("install"), RegistrationStatus::ok);
    const fs::path unit = underRoot(root.path(), layout::unitFile);
    TempFolder::write(unit, "an older unit");
    fs::remove_all(policyFolder);
    fs::create_symlink(elsewhere.path(), policyFolder);
    const auto registered = treeUnder(root.path());
    EXPECT_EQ(registration("install"), RegistrationStatus::cannotWrite);
    EXPECT_EQ(treeUnder(root.path()), registered);
    EXPECT_EQ(pelimor::platform::readRegularFile(unit), "an older unit");
    EXPECT_EQ(registration("uninstall"), RegistrationStatus::cannotWrite);
    EXPECT_EQ(treeUnder(root.path()), registered) << "nor a removal half done";
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// The bus reads its policy and activation files, and systemd its unit, as root: whoever may change a
// folder one of them goes into (or any folder above it) could have them start anything as root. So
// those folders pass the same test as the helper's, before anything is written.
TEST_F(HelperRegistrationTest, AFolderARegisteredFileGoesIntoThatOthersCanChangeIsRefused) {
    const auto usual = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                       fs::perms::others_read | fs::perms::others_exec;
    for (const RegisteredFile &file : registeredFiles()) {
        for (fs::path folder = underRoot(root.path(), file.path).parent_path(); folder != root.path();
             folder = folder.parent_path()) {
            fs::create_directories(folder);
            fs::permissions(folder, usual);
        }
    }
    const fs::path policyFolder = underRoot(root.path(), layout::policyFile).parent_path();
    const fs::path unitFolder = underRoot(root.path(), layout::unitFile).parent_path();
    const fs::path activationFolder = underRoot(root.path(), layout::activationFile).parent_path();
    struct Case {
        const char *name;
        fs::path folder;
        fs::perms mode;
        uid_t owner;
        const char *role;
    };
    std::vector<Case> cases = {
        {"the policy's folder its group may write", policyFolder, usual | fs::perms::group_write, ::geteuid(),
         "the bus policy"},
        {"the unit's folder open to all, sticky", unitFolder, fs::perms::all | fs::perms::sticky_bit,
         ::geteuid(), "the systemd unit"},
        {"the activation file's folder its group may write", activationFolder, usual | fs::perms::group_write,
         ::geteuid(), "the bus activation file"},
        {"a folder above the activation file's its group may write", activationFolder.parent_path(),
         usual | fs::perms::group_write, ::geteuid(), "the bus activation file"},
    };
    if (::geteuid() == 0) {
        cases.insert(cases.begin(),
                     {"the policy's folder owned by a user", policyFolder, usual, 65534, "the bus policy"});
        cases.push_back({"a folder above the unit's owned by a user", unitFolder.parent_path(), usual, 65534,
                         "the systemd unit"});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = refusedWithFolder(c.folder, c.mode, c.owner);
        EXPECT_NE(out.find("the folder " + c.folder.string() + " where " + c.role + " goes"),
                  std::string::npos)
            << "names the folder and what goes there: " << out;
    }
    EXPECT_EQ(registration("install"), RegistrationStatus::ok);
}

// Placing the files is the one step that changes what the system sees, one rename at a time: when a
// later one fails, the earlier ones are taken back (a new file removed, a replaced one restored, a
// folder made for them removed), so the system never has half a registration.
TEST_F(HelperRegistrationTest, AFileThatCannotBePlacedTakesBackTheFilesPlacedBeforeIt) {
    struct Case {
        const char *name;
        fs::path failing;
        bool registeredBefore;
    };
    const Case cases[] = {
        {"the last file, on a fresh system", layout::policyFile, false},
        {"the second file, on a fresh system", layout::unitFile, false},
        {"the last file, over an older registration", layout::policyFile, true},
        {"the second file, over an older registration", layout::unitFile, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_THROW(unregisterHelper(root.path()));
        for (const RegisteredFile &file : registeredFiles()) {
            fs::remove_all(underRoot(root.path(), file.path).parent_path());
        }
        if (c.registeredBefore) {
            ASSERT_NO_THROW(registerHelper(root.path()));
            for (const RegisteredFile &file : registeredFiles()) {
                TempFolder::write(underRoot(root.path(), file.path),
                                  "older " + file.path.filename().string());
            }
        }
        const auto before = treeUnder(root.path());
        std::vector<std::string> contents;
        for (const RegisteredFile &file : registeredFiles()) {
            contents.push_back(
                pelimor::platform::readRegularFile(underRoot(root.path(), file.path)).value_or("-"));
        }
        std::vector<fs::path> placed;
        const RegistrationSeams failing{.beforePlacing = [&](const fs::path &target) {
            if (target == underRoot(root.path(), c.failing)) {
                throw RegistrationError(RegistrationStatus::cannotWrite,
                                        "could not replace " + target.string());
            }
            placed.push_back(target);
        }};
        EXPECT_THROW(registerHelper(root.path(), failing), RegistrationError);
        EXPECT_FALSE(placed.empty()) << "an earlier file was placed before the failure";
        EXPECT_EQ(treeUnder(root.path()), before) << "no file, temporary copy or folder left";
        for (std::size_t i = 0; i < registeredFiles().size(); ++i) {
            EXPECT_EQ(pelimor::platform::readRegularFile(underRoot(root.path(), registeredFiles()[i].path))
                          .value_or("-"),
                      contents[i])
                << registeredFiles()[i].path;
        }
    }
}

TEST_F(HelperRegistrationTest, ItTakesNoArgumentBeyondItsAction) {
    const std::string rootOption = "--root=" + root.path().string();
    const std::vector<std::vector<std::string>> refused = {
        {PELIMOR_REGISTER_FOR_TESTS},
        {PELIMOR_REGISTER_FOR_TESTS, "remove"},
        {PELIMOR_REGISTER_FOR_TESTS, "install", "uninstall"},
        {PELIMOR_REGISTER_FOR_TESTS, "install", "install"},
        {PELIMOR_REGISTER_FOR_TESTS, "install", "--root=relative/folder"},
        {PELIMOR_REGISTER_FOR_TESTS, "install", rootOption, "--root=/tmp"},
        {PELIMOR_REGISTER_FOR_TESTS, "install", rootOption, layout::policyFile},
        // The shipped program takes no root folder at all: whatever writes, it writes where the build
        // said.
        {PELIMOR_REGISTER_SHIPPED, "install", rootOption},
        {PELIMOR_REGISTER_SHIPPED, "uninstall", rootOption},
        {PELIMOR_REGISTER_SHIPPED, rootOption},
        {PELIMOR_REGISTER_SHIPPED},
    };
    const auto outside = realFilesPresent();
    for (const auto &arguments : refused) {
        std::string line;
        for (const auto &argument : arguments) {
            line += argument + " ";
        }
        SCOPED_TRACE(line);
        EXPECT_EQ(runChild(arguments, quiet), RegistrationStatus::usage);
    }
    EXPECT_EQ(filesUnder(root.path()), std::set<std::string>{layout::helperExecutable});
    EXPECT_EQ(realFilesPresent(), outside);
}

} // namespace
