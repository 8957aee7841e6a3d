// The user's operations that reach outside the application: the helper's registration, the login
// item (a real autostart entry in a temporary folder), the log export and quitting.

#include "platform/dbus/LogindInhibitor.h"
#include "platform/fs/AtomicFile.h"
#include "tests/app/support/AppHarness.h"

#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

namespace fs = std::filesystem;
using Source = AppModel::AppError::Source;
using Kind = Source::Kind;

// Builds an error whose source is a kind without an agent, in the shape the model's helper,
// login-item and export errors are compared against.
AppModel::AppError errorOf(Kind kind, std::string message) {
    return {Source::of(kind), std::move(message)};
}

} // namespace

TEST(AppModelHelperOps, ARefusedInstallationShowsWhyAndStopsAwaitingTheHelper) {
    AppHarness h;
    AppModel &model = h.start();
    int ready = 0;
    model.onHelperBecameReady = [&] { ++ready; };
    model.setError(errorOf(Kind::helper, "Helper: an earlier failure"));

    // The fake helper refuses registration with this text, and the model reports it after the
    // "Helper: " prefix.
    h.helper().registrationError = "not authorized to install the helper";
    model.installHelper();
    EXPECT_EQ(model.error(), std::nullopt) << "an installation starts by clearing the helper error";
    // The registration's answer arrives through the queue, so the refusal shows only after
    // runPending().
    h.runPending();
    EXPECT_EQ(model.error(), errorOf(Kind::helper, "Helper: not authorized to install the helper"));

    // No longer awaited: the status is polled every 8 s again, and a helper that turns up later
    // opens no tab.
    h.helper().state = HelperLink::Status::enabled();
    const int reads = h.helper().statusReads;
    // Once not awaited, the status is read only on the 8 s poll: 2 s brings no read, and 10 s in
    // all reaches the poll.
    h.advance(2);
    EXPECT_EQ(h.helper().statusReads, reads);
    h.advance(8);
    EXPECT_EQ(model.helperStatus(), HelperLink::Status::enabled());
    // A helper that turns enabled while none is awaited does not call onHelperBecameReady.
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(model.error(), std::nullopt) << "an enabled helper clears the helper error";
}

TEST(AppModelHelperOps, AnAwaitedHelperIsPolledEveryPassAndAnnouncedOnce) {
    AppHarness h;
    AppModel &model = h.start();
    int ready = 0;
    model.onHelperBecameReady = [&] { ++ready; };
    model.setError(errorOf(Kind::openAtLogin, "Open at login: other"));

    model.installHelper();
    h.runPending();
    EXPECT_EQ(h.journal().count("helper.install"), 1);
    // A successful installation clears only the helper's error, so the open-at-login error stays.
    EXPECT_EQ(model.error(), errorOf(Kind::openAtLogin, "Open at login: other")) << "another source's error";
    h.helper().state = HelperLink::Status::enabled();
    // While an installation is awaited, the status is read on every 2 s pass.
    h.advance(2);
    EXPECT_EQ(model.helperStatus(), HelperLink::Status::enabled()) << "seen on the next pass, not 8 s later";
    EXPECT_EQ(ready, 1);
    // Later passes still find the helper enabled but announce nothing more.
    h.advance(20);
    EXPECT_EQ(ready, 1);
}

TEST(AppModelHelperOps, UninstallRemovesTheHelperOnlyOnceLidClosedModeIsOffAndReportsWhatFailed) {
    // A lock built from the lid-switch lock's own fields; while the inhibitor list holds it, lid
    // sleep counts as still disabled.
    const platform::LogindInhibitor lidLock{std::string(platform::LidSwitchLock::what),
                                            std::string(platform::LidSwitchLock::who),
                                            std::string(platform::LidSwitchLock::why),
                                            std::string(platform::LidSwitchLock::mode),
                                            0,
                                            4242};
    struct Case {
        const char *name;
        bool confirmedOff;
        std::optional<std::vector<platform::LogindInhibitor>> locks;
        std::optional<std::string> registrationError;
        bool removed;
        std::optional<std::string> error;
    };
    // The helper is removed if it confirms lid mode off, or, with no answer, if no lid lock is
    // left or the lock list cannot be read; only a lock still listed keeps it. A refused removal
    // still journals the uninstall and reports the refusal.
    const Case cases[] = {
        {"the helper confirms", true, std::vector{lidLock}, std::nullopt, true, std::nullopt},
        {"no answer, no lock left", false, std::vector<platform::LogindInhibitor>{}, std::nullopt, true,
         std::nullopt},
        {"no answer, no logind", false, std::nullopt, std::nullopt, true, std::nullopt},
        {"no answer, sleep still disabled", false, std::vector{lidLock}, std::nullopt, false,
         "Helper: lid-closed mode could not be switched off, so the helper was not removed"},
        {"removal refused", true, std::nullopt, "not authorized to remove the helper", true,
         "Helper: not authorized to remove the helper"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppHarness h;
        h.helper().state = HelperLink::Status::enabled();
        AppModel &model = h.start();
        model.setError(errorOf(Kind::helper, "Helper: an earlier failure"));
        h.helper().answer = c.confirmedOff;
        h.inhibitors().inhibitors = c.locks;
        h.helper().registrationError = c.registrationError;
        // Clearing drops start-up's marks, so only() sees just this removal's steps.
        h.journal().clear();
        model.uninstallHelper();
        EXPECT_EQ(model.error(), std::nullopt) << "a removal starts by clearing the helper error";
        h.runPending();
        const std::vector<std::string> removed = {"helper.lidMode off", "helper.uninstall"};
        const std::vector<std::string> kept = {"helper.lidMode off"};
        EXPECT_EQ(h.journal().only({"helper.lidMode off", "helper.uninstall"}), c.removed ? removed : kept);
        EXPECT_EQ(model.error(), c.error ? std::optional(errorOf(Kind::helper, *c.error)) : std::nullopt);
        // Ten more seconds of passes must neither clear a reported error nor add one.
        h.advance(10);
        EXPECT_EQ(model.error().has_value(), c.error.has_value()) << "a helper still up keeps the error";
    }
}

TEST(AppModelHelperOps, AHelperEnabledByItsOwnRegistrationIsStillAnnounced) {
    // The registration answers once the helper is in place, and its refresh already shows it
    // enabled: the next pass still announces it, once.
    AppHarness h;
    AppModel &model = h.start();
    int ready = 0;
    model.onHelperBecameReady = [&] { ++ready; };
    model.installHelper();
    EXPECT_TRUE(model.awaitingHelperApproval());
    // The status turns enabled before the registration's answer is delivered, so the refresh that
    // follows already shows it.
    h.helper().state = HelperLink::Status::enabled();
    h.runPending();
    EXPECT_EQ(model.helperStatus(), HelperLink::Status::enabled());
    // The next pass still announces the helper once and ends the wait for approval.
    h.advance(2);
    EXPECT_EQ(ready, 1);
    EXPECT_FALSE(model.awaitingHelperApproval());
    h.advance(20);
    EXPECT_EQ(ready, 1);
}

class AppModelLoginItem : public ::testing::Test {
protected:
    /// The login item as the application writes it, in a configuration folder of the test's own.
    void useAutostartIn(const fs::path &folder) {
        // Must run before h.start(): it replaces the harness's login item with a real autostart
        // entry in folder, whose Exec line carries the path given here.
        h.services().loginItem = std::make_shared<AutostartLoginItem>(platform::AutostartEntry(
            folder, "studio.marblequiver.pelimor.desktop", "Pelimor", "/opt/pelimor/pelimor"));
    }

    // Declared before h, so the folder is made before the harness and removed after it.
    TempFolder config;
    AppHarness h;
};

TEST_F(AppModelLoginItem, SwitchesTheAutostartEntryOnAndOff) {
    const fs::path folder = config.path() / "autostart";
    const fs::path entry = folder / "studio.marblequiver.pelimor.desktop";
    useAutostartIn(folder);
    AppModel &model = h.start();
    EXPECT_FALSE(model.launchAtLogin());

    model.setLaunchAtLogin(true);
    EXPECT_TRUE(model.launchAtLogin());
    // Switching on must have written the entry, and its Exec line names the program path given to
    // the entry.
    const auto text = platform::readRegularFile(entry);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Exec=/opt/pelimor/pelimor\n"), std::string::npos) << *text;

    // The session's settings switch an entry off by hiding it: the controller shows it as off.
    TempFolder::write(entry, *text + "Hidden=true\n");
    // restart() builds a new model, which reads the hidden entry as off.
    EXPECT_FALSE(h.restart().launchAtLogin());

    // Switching off removes the file itself instead of hiding it, and reports no error.
    h.model().setLaunchAtLogin(false);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(h.model().launchAtLogin());
    EXPECT_EQ(h.model().error(), std::nullopt);
}

TEST_F(AppModelLoginItem, AnUnwritableFolderGivesTheOpenAtLoginError) {
    // A file where the configuration folder should be: the autostart folder cannot be made.
    TempFolder::write(config.path() / "config", "not a folder");
    // The autostart folder would have to be made inside a regular file, so switching on fails with
    // the open-at-login error and stays off.
    useAutostartIn(config.path() / "config" / "autostart");
    AppModel &model = h.start();

    model.setLaunchAtLogin(true);
    ASSERT_TRUE(model.error());
    EXPECT_EQ(model.error()->source, Source::of(Kind::openAtLogin));
    // rfind with position 0 is 0 only when the message begins with this prefix.
    EXPECT_EQ(model.error()->message.rfind("Open at login: could not create ", 0), 0u)
        << model.error()->message;
    EXPECT_FALSE(model.launchAtLogin());
}

TEST_F(AppModelLoginItem, ASuccessClearsOnlyAnOpenAtLoginError) {
    useAutostartIn(config.path() / "autostart");
    AppModel &model = h.start();
    struct Case {
        AppModel::AppError before;
        std::optional<AppModel::AppError> after;
    };
    // Each case sets its error and switches on again; the success clears an open-at-login error
    // but keeps a helper error.
    const Case cases[] = {
        {errorOf(Kind::openAtLogin, "Open at login: earlier"), std::nullopt},
        {errorOf(Kind::helper, "Helper: refused"), errorOf(Kind::helper, "Helper: refused")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before.message);
        model.setError(c.before);
        model.setLaunchAtLogin(true);
        EXPECT_EQ(model.error(), c.after);
    }
}

TEST(AppModelExport, WritesTheLogsTextWhereTheUserChose) {
    TempFolder folder;
    AppHarness h;
    AppModel &model = h.start();
    model.setAgent(true);
    const fs::path target = folder.path() / "exported.log";
    // A longer file already at the target shows that the export replaces all of it: the read-back
    // must equal the log text exactly.
    TempFolder::write(target, "an older export that is much longer than the new one\n");

    // Cancelled: nothing is written and nothing is said.
    model.exportLog();
    // The dialog is offered the default file name even when the user cancels.
    EXPECT_EQ(h.saveDialog().proposedNames, std::vector<std::string>{"Pelimor activity.log"});
    EXPECT_EQ(model.error(), std::nullopt);

    h.saveDialog().choice = target;
    model.exportLog();
    EXPECT_EQ(platform::readRegularFile(target), model.log().text());
    // The agent-mode entry logged earlier shows that the exported text holds real entries.
    EXPECT_NE(model.log().text().find("Agent mode"), std::string::npos) << model.log().text();
}

TEST(AppModelExport, AFailedExportSaysWhyAndTheNextSuccessClearsIt) {
    TempFolder folder;
    AppHarness h;
    AppModel &model = h.start();
    // An empty regular file named file makes file/activity.log impossible to create, since its
    // parent is not a folder.
    TempFolder::write(folder.path() / "file", "");

    h.saveDialog().choice = folder.path() / "file" / "activity.log";
    model.exportLog();
    ASSERT_TRUE(model.error());
    EXPECT_EQ(model.error()->source, Source::of(Kind::logExport));
    EXPECT_EQ(model.error()->message.rfind("Export failed: ", 0), 0u) << model.error()->message;
    // A reason must follow the prefix.
    EXPECT_GT(model.error()->message.size(), std::string("Export failed: ").size());

    h.saveDialog().choice = folder.path() / "activity.log";
    model.exportLog();
    EXPECT_EQ(model.error(), std::nullopt);

    // A helper error set after the successful export survives the next export.
    model.setError(errorOf(Kind::helper, "Helper: refused"));
    model.exportLog();
    EXPECT_EQ(model.error(), errorOf(Kind::helper, "Helper: refused")) << "only its own source's error";
}

class AppModelQuit : public ::testing::Test {
protected:
    /// Manual mode with the helper enabled: the last decision keeps lid-closed mode on.
    AppModel &startWithLidModeOn() {
        h.helper().state = HelperLink::Status::enabled();
        AppModel &model = h.start();
        model.startManual(0);
        EXPECT_TRUE(model.decision().disableLidSleep);
        h.runPending();
        h.journal().clear();
        return model;
    }

    AppHarness h;
};

TEST_F(AppModelQuit, WithLidClosedModeOffEndsAtOnceWithoutTheHelper) {
    AppModel &model = h.start();
    model.startManual(0);
    // Without an enabled helper, manual mode does not disable lid sleep, so quitting needs no
    // helper call.
    ASSERT_FALSE(model.decision().disableLidSleep) << "no helper, no lid-closed mode";
    h.journal().clear();
    // Quitting ends at once and releases every assertion.
    model.quit();
    EXPECT_EQ(h.terminations(), 1);
    EXPECT_EQ(*h.assertions().live, 0);
    EXPECT_EQ(h.journal().count("helper.lidMode off"), 0);
}

TEST_F(AppModelQuit, WithLidClosedModeOnSwitchesItOffFirst) {
    AppModel &model = startWithLidModeOn();
    // Assertions are released at once and lid mode is switched off first, but termination waits
    // for the helper's answer.
    model.quit();
    EXPECT_EQ(*h.assertions().live, 0);
    EXPECT_EQ(h.journal().lines, std::vector<std::string>{"helper.lidMode off"});
    EXPECT_EQ(h.terminations(), 0) << "not before the helper answered";
    h.runPending();
    EXPECT_EQ(h.terminations(), 1);
    // The time limit that would end a silent helper's wait finds the program already ended and
    // does not terminate again.
    h.advance(3);
    EXPECT_EQ(h.terminations(), 1) << "the time limit finds it done";
}

TEST_F(AppModelQuit, AHelperThatNeverAnswersDelaysTheEndByTwoSeconds) {
    AppModel &model = startWithLidModeOn();
    h.helper().silent = true;
    model.quit();
    // 1.9 s and then 0.1 s place the end exactly at the two-second limit, and later time brings no
    // second end.
    h.advance(1.9);
    EXPECT_EQ(h.terminations(), 0);
    h.advance(0.1);
    EXPECT_EQ(h.terminations(), 1);
    h.advance(10);
    EXPECT_EQ(h.terminations(), 1);
}
