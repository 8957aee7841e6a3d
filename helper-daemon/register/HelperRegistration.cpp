#include "helper-daemon/register/HelperRegistration.h"

#include "helper-daemon/register/HelperInstallLayout.h"
#include "helper-daemon/register/RegistrationStatus.h"
#include "platform/dbus/BusConnection.h"
#include "platform/fs/AtomicFile.h"

#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <system_error>

namespace pelimor::helper {
namespace {

namespace fs = std::filesystem;

// A systemd reload can take a few seconds on a busy machine; the program runs once and waits for it.
constexpr std::chrono::seconds systemCallTimeout{30};

constexpr const char *systemdName = "org.freedesktop.systemd1";
constexpr const char *systemdPath = "/org/freedesktop/systemd1";
constexpr const char *systemdManager = "org.freedesktop.systemd1.Manager";

void warn(const std::string &what, platform::BusConnection &bus) {
    std::fprintf(stderr, "pelimor-helper-register: %s: %s\n", what.c_str(), bus.lastError().c_str());
}

} // namespace

const std::vector<RegisteredFile> &registeredFiles() {
    static const std::vector<RegisteredFile> files = {
        {layout::activationFile, layout::activationContents},
        {layout::unitFile, layout::unitContents},
        {layout::policyFile, layout::policyContents},
    };
    return files;
}

fs::path underRoot(const fs::path &root, const fs::path &path) {
    return root / path.relative_path();
}

void registerHelper(const fs::path &root) {
    const fs::path helper = underRoot(root, layout::helperExecutable);
    struct stat st {};
    if (::stat(helper.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) {
        throw RegistrationError(RegistrationStatus::helperMissing,
                                "the helper program " + helper.string() + " is not installed");
    }
    for (const RegisteredFile &file : registeredFiles()) {
        const fs::path target = underRoot(root, file.path);
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        if (error) {
            throw RegistrationError(RegistrationStatus::cannotWrite, "could not create " +
                                                                         target.parent_path().string() +
                                                                         ": " + error.message());
        }
        try {
            platform::writeFileAtomically(target, file.contents, 0644);
        } catch (const platform::FileError &failure) {
            throw RegistrationError(RegistrationStatus::cannotWrite, failure.what());
        }
    }
}

void unregisterHelper(const fs::path &root) {
    for (const RegisteredFile &file : registeredFiles()) {
        const fs::path target = underRoot(root, file.path);
        std::error_code error;
        fs::remove(target, error);
        if (error) {
            throw RegistrationError(RegistrationStatus::cannotWrite,
                                    "could not remove " + target.string() + ": " + error.message());
        }
    }
}

void reloadSystemServices() {
    auto bus = platform::BusConnection::open(platform::BusKind::system, systemCallTimeout);
    if (!bus) {
        std::fprintf(stderr, "pelimor-helper-register: no system bus to reload\n");
        return;
    }
    // systemd first: the bus starts the helper through the unit the activation file names.
    if (!bus->call(systemdName, systemdPath, systemdManager, "Reload")) {
        warn("systemd did not reload its units", *bus);
    }
    if (!bus->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReloadConfig")) {
        warn("the system bus did not reload its configuration", *bus);
    }
}

void stopRunningHelper() {
    auto bus = platform::BusConnection::open(platform::BusKind::system, systemCallTimeout);
    if (!bus) {
        return;
    }
    // "replace" as systemctl stop does; a unit that is not loaded is no error worth more than a line.
    if (!bus->call(systemdName, systemdPath, systemdManager, "StopUnit", "ss", layout::unitName, "replace")) {
        warn("could not stop the helper", *bus);
    }
}

} // namespace pelimor::helper
