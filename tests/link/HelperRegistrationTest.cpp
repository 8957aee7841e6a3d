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
    }

    int registration(const std::string &action) {
        return runChild({PELIMOR_REGISTER_FOR_TESTS, action, "--root=" + root.path().string()}, quiet);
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
    EXPECT_EQ(registration("install"), RegistrationStatus::helperMissing);
    fs::permissions(helper, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::group_write);
    EXPECT_EQ(registration("install"), RegistrationStatus::helperMissing);

    fs::permissions(helper, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const fs::path linked = helper.parent_path() / "linked-helper";
    fs::rename(helper, linked);
    fs::create_symlink(linked, helper);
    EXPECT_EQ(registration("install"), RegistrationStatus::helperMissing) << "a link is not the program";
    fs::remove(helper);
    fs::rename(linked, helper);

    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(helper.c_str(), 65534, 65534), 0);
        EXPECT_EQ(registration("install"), RegistrationStatus::helperMissing) << "another user's program";
        ASSERT_EQ(::chown(helper.c_str(), 0, 0), 0);
    }
    EXPECT_EQ(filesUnder(root.path()), std::set<std::string>{layout::helperExecutable});
    EXPECT_EQ(registration("install"), RegistrationStatus::ok);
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
