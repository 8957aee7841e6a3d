#include "helper-daemon/register/HelperRegistration.h"

#include "helper-daemon/register/HelperInstallLayout.h"
#include "helper-daemon/register/RegistrationStatus.h"
#include "platform/dbus/BusConnection.h"
#include "platform/fs/FileError.h"
#include "platform/io/OwnedFd.h"
#include "platform/random/SecureRandom.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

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

using platform::errorText;
using platform::OwnedFd;

// Every step below works relative to an open folder and never follows a link: this program runs as
// root, and a link planted anywhere along a path it writes must not turn the write elsewhere.
OwnedFd openRoot(const fs::path &root) {
    OwnedFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isOpen()) {
        throw RegistrationError(RegistrationStatus::cannotWrite,
                                "could not open " + root.string() + ": " + errorText(errno));
    }
    return fd;
}

/// The folder holding `path` (absolute) under `root`, each step opened without following a link and,
/// when `create`, made when missing. None when a folder is missing and not to be made.
std::optional<OwnedFd> openFolderOf(const fs::path &root, const fs::path &path, bool create) {
    OwnedFd folder = openRoot(root);
    fs::path walked = root;
    for (const fs::path &part : path.relative_path().parent_path()) {
        walked /= part;
        int fd = ::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            if (!create) {
                return std::nullopt;
            }
            if (::mkdirat(folder.get(), part.c_str(), 0755) != 0 && errno != EEXIST) {
                throw RegistrationError(RegistrationStatus::cannotWrite,
                                        "could not create " + walked.string() + ": " + errorText(errno));
            }
            fd = ::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            const int error = errno;
            throw RegistrationError(RegistrationStatus::cannotWrite,
                                    "could not open the folder " + walked.string() + ": " +
                                        (error == ELOOP || error == ENOTDIR
                                             ? std::string("not a plain folder")
                                             : errorText(error)));
        }
        folder = OwnedFd(fd);
    }
    return std::optional<OwnedFd>(std::move(folder));
}

// The helper is what the system bus will start as root: it must be root's own file (the owner this
// program runs as), a plain executable no one else can change.
void checkHelperProgram(const fs::path &root) {
    const fs::path helper = underRoot(root, layout::helperExecutable);
    const auto missing = [&] {
        return RegistrationError(RegistrationStatus::helperMissing,
                                 "the helper program " + helper.string() + " is not installed");
    };
    std::optional<OwnedFd> folder;
    try {
        folder = openFolderOf(root, layout::helperExecutable, false);
    } catch (const RegistrationError &) {
        throw missing();
    }
    if (!folder) {
        throw missing();
    }
    struct stat st {};
    if (::fstatat(folder->get(), helper.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) {
        throw missing();
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        throw RegistrationError(RegistrationStatus::helperMissing,
                                "the helper program " + helper.string() +
                                    " is not root's own or can be changed by other users");
    }
}

void writeInFolder(int folder, const fs::path &target, std::string_view contents) {
    const std::string name = target.filename().string();
    std::string temporary;
    OwnedFd file;
    for (int attempt = 0; attempt < 16 && !file.isOpen(); ++attempt) {
        std::array<std::byte, 6> bytes{};
        if (!platform::fillSecureRandom(bytes)) {
            errno = EIO;
            break;
        }
        temporary = "." + name + ".";
        for (std::byte b : bytes) {
            temporary += "0123456789abcdef"[std::to_integer<int>(b) >> 4];
            temporary += "0123456789abcdef"[std::to_integer<int>(b) & 15];
        }
        file = OwnedFd(
            ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.isOpen() && errno != EEXIST) {
            break;
        }
    }
    if (!file.isOpen()) {
        throw RegistrationError(RegistrationStatus::cannotWrite, "could not create a file beside " +
                                                                     target.string() + ": " +
                                                                     errorText(errno));
    }
    try {
        if (::fchmod(file.get(), 0644) != 0) {
            throw platform::FileError("could not set the mode of " + target.string() + ": " +
                                      errorText(errno));
        }
        platform::writeAll(file.get(), contents, target.string());
        if (::fsync(file.get()) != 0) {
            throw platform::FileError("could not sync " + target.string() + ": " + errorText(errno));
        }
        file.reset();
        // renameat replaces whatever is at the name, a link included, without following it.
        if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
            throw platform::FileError("could not replace " + target.string() + ": " + errorText(errno));
        }
    } catch (const platform::FileError &failure) {
        file.reset();
        ::unlinkat(folder, temporary.c_str(), 0);
        throw RegistrationError(RegistrationStatus::cannotWrite, failure.what());
    }
    (void)::fsync(folder);
}

} // namespace

void registerHelper(const fs::path &root) {
    checkHelperProgram(root);
    for (const RegisteredFile &file : registeredFiles()) {
        const fs::path target = underRoot(root, file.path);
        const std::optional<OwnedFd> folder = openFolderOf(root, file.path, true);
        writeInFolder(folder->get(), target, file.contents);
    }
}

void unregisterHelper(const fs::path &root) {
    for (const RegisteredFile &file : registeredFiles()) {
        const fs::path target = underRoot(root, file.path);
        const std::optional<OwnedFd> folder = openFolderOf(root, file.path, false);
        if (!folder) {
            continue;
        }
        // unlinkat removes a link itself, never what it points at.
        if (::unlinkat(folder->get(), file.path.filename().c_str(), 0) != 0 && errno != ENOENT) {
            throw RegistrationError(RegistrationStatus::cannotWrite,
                                    "could not remove " + target.string() + ": " + errorText(errno));
        }
    }
}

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
