/*
 * Exercises the helper's client admission rules as the cases expect them. clientRequirement yields
 * a requirement only for a non-empty team identifier. untrustedExecutableReason gives no reason
 * only for an absolute path to a root-owned executable under root-owned folders. admissionRefusal
 * refuses a caller unless its process runs the admitted executable as the user named. The tests
 * make temporary folders under /tmp, fork children to get real processes in given states, and one
 * test runs only as root.
 */
#include "helper-daemon/ClientAdmission.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelimor::helper;
namespace fs = std::filesystem;

namespace {

TEST(ClientAdmissionTest, NoTeamIdentifierMeansNoRequirement) {
    EXPECT_EQ(clientRequirement(std::nullopt, "/usr/bin/pelimor"), std::nullopt);
    // An empty team identifier counts the same as a missing one.
    EXPECT_EQ(clientRequirement("", "/usr/bin/pelimor"), std::nullopt);
    EXPECT_EQ(clientRequirement("K7R2XW4N9P", "/usr/bin/pelimor"),
              (ClientRequirement{"/usr/bin/pelimor", "K7R2XW4N9P", true}));
}

TEST(ClientAdmissionTest, OnlyARootOwnedExecutableInRootOwnedFoldersIsTrusted) {
    char pattern[] = "/tmp/pelimor-admission-XXXXXX";
    // mkdtemp fills in the XXXXXX of the writable buffer and returns it; the folder and file
    // belong to the test's user, so the file is untrusted even though its own mode is 0744.
    const fs::path folder = mkdtemp(pattern);
    const fs::path file = folder / "pelimor";
    std::ofstream(file) << "#!/bin/sh\n";
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);

    struct Case {
        fs::path path;
        bool trusted;
    };
    const Case cases[] = {
        {"/usr/bin/true", true}, {file, false}, // /tmp can be written by everybody
        {"usr/bin/true", false}, {"/usr/bin", false}, {"/nonexistent/pelimor", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.string());
        // A reason comes back only when the path is untrusted, so an absent one means trusted.
        EXPECT_EQ(!untrustedExecutableReason(c.path).has_value(), c.trusted);
    }
    fs::remove_all(folder);
}

TEST(ClientAdmissionTest, ACallerIsServedOnlyWhenItRunsTheAdmittedExecutable) {
    // The running test binary itself, so the process with this pid really runs the admitted
    // executable.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const ClientRequirement admitsSelf{self, "K7R2XW4N9P", false};
    const ClientRequirement admitsOther{"/usr/bin/true", "K7R2XW4N9P", false};

    EXPECT_EQ(admissionRefusal(admitsSelf, getpid(), getuid()), std::nullopt);
    EXPECT_TRUE(admissionRefusal(admitsOther, getpid(), getuid()));
    EXPECT_TRUE(admissionRefusal({"/nonexistent/pelimor", "K7R2XW4N9P", false}, getpid(), getuid()));
    // 3,999,999,999 still fits an unsigned uid_t.
    EXPECT_TRUE(admissionRefusal(admitsSelf, getpid(), 3'999'999'999u)) << "no such user on this machine";
    EXPECT_TRUE(admissionRefusal(admitsSelf, 0, getuid()));

    // Once the child has exited and been reaped, its pid no longer names that process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(0);
    }
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(admissionRefusal(admitsSelf, child, getuid())) << "a process that is gone";
}

TEST(ClientAdmissionTest, TheProcessMustRunAsTheUserTheBusNames) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a process another real user";
    }
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const ClientRequirement admitsSelf{self, "K7R2XW4N9P", false};
    constexpr uid_t nobody = 65534;
    // A copy of this program whose real user is nobody while it keeps root's rights: the bus would
    // name root for a connection it opens. It says when it has changed and waits to be let go.
    int ready[2], hold[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(hold), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        close(hold[1]);
        // setresuid changes only the real user to nobody; the effective and saved users stay root,
        // so the process keeps root's rights.
        const char changed = setresuid(nobody, 0, 0) == 0 ? 'y' : 'n';
        char ignored;
        // The child reports its result on one pipe, then blocks reading the other until the parent
        // closes its write end; end of file makes read return 0, which still counts as success.
        _exit(write(ready[1], &changed, 1) == 1 && read(hold[0], &ignored, 1) >= 0 ? 0 : 1);
    }
    // Each side closes the ends it does not use, so the child's read sees end of file as soon as
    // the parent closes hold[1].
    close(ready[1]);
    close(hold[0]);
    char changed = 0;
    ASSERT_EQ(read(ready[0], &changed, 1), 1);
    close(ready[0]);
    EXPECT_EQ(changed, 'y');
    // The same process is refused when named as root and served when named as nobody, so the
    // expected check compares the real user.
    EXPECT_TRUE(admissionRefusal(admitsSelf, child, 0)) << "real user nobody, named as root";
    EXPECT_EQ(admissionRefusal(admitsSelf, child, nobody), std::nullopt);
    // Lets the child go; it exits after its read returns.
    close(hold[1]);
    int status = 0;
    waitpid(child, &status, 0);
    // Exit status 0 means the child both wrote its answer and read to end of file without error.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ClientAdmissionTest, AnUntrustedAdmittedExecutableAdmitsNobody) {
    // The test program lives in a build folder; demanding root's ownership along /tmp must fail.
    char pattern[] = "/tmp/pelimor-admission-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    const fs::path copy = folder / "client";
    fs::copy_file("/proc/self/exe", copy);
    // The copy lies in a folder under /tmp, and the third field asks for root ownership along the
    // path, so the refusal is expected.
    EXPECT_TRUE(admissionRefusal({copy, "K7R2XW4N9P", true}, getpid(), getuid()));
    fs::remove_all(folder);
}

} // namespace
