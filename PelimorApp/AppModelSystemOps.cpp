// The user's operations that reach outside the application: registering and removing the helper
// daemon, the login item, exporting the activity log, and quitting.

#include "PelimorApp/AppModel.h"

#include "platform/fs/AtomicFile.h"

#include <algorithm>
#include <exception>

namespace pelimor {

namespace {

/// Quitting never waits longer than this for the helper; its own lease restores normal sleep
/// when the switch-off never arrives.
constexpr TimeInterval quitHelperWait = 2.0;

using ErrorKind = AppModel::AppError::Source::Kind;

} // namespace

void AppModel::installHelper() {
    clearError(AppError::Source::of(ErrorKind::helper));
    awaitingHelperApproval_ = true;
    // The password prompt of the registration must not block the main thread, so what follows it
    // runs when the registration is done.
    services_.helper->install([weak = QPointer<AppModel>(this)](std::optional<std::string> error) {
        if (!weak) {
            return;
        }
        if (error) {
            weak->awaitingHelperApproval_ = false;
            weak->setError(AppError{AppError::Source::of(ErrorKind::helper), "Helper: " + *error});
        }
        weak->refreshInstallState();
    });
}

void AppModel::uninstallHelper() {
    clearError(AppError::Source::of(ErrorKind::helper));
    // Only the helper can give the system its sleep back before its lease runs out, so it goes only
    // once lid-closed mode is confirmed off: the daemon says so, or no lid-switch lock is held.
    services_.helper->setLidMode(false, [weak = QPointer<AppModel>(this)](bool off) {
        if (!weak) {
            return;
        }
        if (!off && weak->sleepStillDisabled()) {
            weak->setError(
                AppError{AppError::Source::of(ErrorKind::helper),
                         "Helper: lid-closed mode could not be switched off, so the helper was not "
                         "removed"});
            weak->refreshInstallState();
            return;
        }
        weak->services_.helper->uninstall([weak](std::optional<std::string> error) {
            if (!weak) {
                return;
            }
            if (error) {
                weak->setError(AppError{AppError::Source::of(ErrorKind::helper), "Helper: " + *error});
            }
            weak->refreshInstallState();
        });
    });
}

bool AppModel::sleepStillDisabled() const {
    if (!services_.inhibitors) {
        return false;
    }
    // Without logind nobody holds a lock, the helper included.
    const auto locks = services_.inhibitors->listInhibitors();
    return locks && std::ranges::any_of(*locks, platform::isLidSwitchLock);
}

void AppModel::setLaunchAtLogin(bool on) {
    try {
        services_.loginItem->setEnabled(on);
        clearError(AppError::Source::of(ErrorKind::openAtLogin));
    } catch (const std::exception &error) {
        setError(AppError{AppError::Source::of(ErrorKind::openAtLogin),
                          std::string("Open at login: ") + error.what()});
    }
    publishLaunchAtLogin(services_.loginItem->isEnabled());
}

void AppModel::exportLog() {
    if (!services_.saveDialog) {
        return;
    }
    const std::optional<std::filesystem::path> path =
        services_.saveDialog->chooseTextFile("Pelimor activity.log");
    if (!path) {
        return;
    }
    try {
        platform::writeFileAtomically(*path, log_.text());
        // The file is there now, so an earlier failure no longer stands.
        clearError(AppError::Source::of(ErrorKind::logExport));
    } catch (const std::exception &error) {
        setError(AppError{AppError::Source::of(ErrorKind::logExport),
                          std::string("Export failed: ") + error.what()});
    }
}

void AppModel::quit() {
    assertion_.release();
    lid_.releaseScreen();
    // Whichever of the helper's answer and the time limit comes first ends the application; the
    // other then finds it done.
    auto ended = std::make_shared<bool>(false);
    auto terminate = [ended, terminate = services_.terminate] {
        if (*ended) {
            return;
        }
        *ended = true;
        if (terminate) {
            terminate();
        }
    };
    if (!previousDecision_ || !previousDecision_->disableLidSleep) {
        terminate();
        return;
    }
    services_.helper->setLidMode(false, [terminate](bool) { terminate(); });
    services_.queue->after(quitHelperWait, terminate);
}

} // namespace pelimor
