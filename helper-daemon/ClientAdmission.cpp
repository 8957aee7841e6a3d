#include "helper-daemon/ClientAdmission.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

namespace pelimor::helper {
namespace {

namespace fs = std::filesystem;

bool isLocalUser(uid_t uid) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    return found != nullptr;
}

/// The real user of process `pid`, from the first field of its "Uid:" status line.
std::optional<uid_t> realUserOf(pid_t pid) {
    std::ifstream status(fs::path("/proc") / std::to_string(pid) / "status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Uid:")) {
            std::istringstream fields(line.substr(4));
            unsigned long uid = 0;
            if (fields >> uid) {
                return static_cast<uid_t>(uid);
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> unsafeOwnership(const fs::path &path, const struct stat &info) {
    if (info.st_uid != 0) {
        return path.string() + " does not belong to root";
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return path.string() + " can be written by others";
    }
    return std::nullopt;
}

} // namespace

std::optional<ClientRequirement> clientRequirement(const std::optional<std::string> &teamID,
                                                   std::filesystem::path executable,
                                                   bool executableMustBeRootOwned) {
    if (!teamID || teamID->empty()) {
        return std::nullopt;
    }
    return ClientRequirement{std::move(executable), *teamID, executableMustBeRootOwned};
}

std::optional<std::string> untrustedExecutableReason(const std::filesystem::path &path) {
    if (!path.is_absolute()) {
        return path.string() + " is not an absolute path";
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return path.string() + " cannot be read";
    }
    if (!S_ISREG(info.st_mode)) {
        return path.string() + " is not a regular file";
    }
    if (auto reason = unsafeOwnership(path, info)) {
        return reason;
    }
    for (fs::path folder = path.parent_path();; folder = folder.parent_path()) {
        if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return folder.string() + " is not a folder";
        }
        if (auto reason = unsafeOwnership(folder, info)) {
            return reason;
        }
        if (folder == folder.parent_path()) {
            return std::nullopt;
        }
    }
}

std::optional<std::string> admissionRefusal(const ClientRequirement &requirement, pid_t pid, uid_t uid) {
    if (pid <= 0) {
        return "the bus gave no process for the caller";
    }
    if (!isLocalUser(uid)) {
        return "user " + std::to_string(uid) + " is not a user of this machine";
    }
    // The kernel names a running program by its real path, so links in the setting are resolved
    // first; it is the real path whose folders must be safe.
    std::error_code error;
    const fs::path admittedPath = fs::canonical(requirement.executable, error);
    if (error) {
        return requirement.executable.string() + " cannot be read";
    }
    if (requirement.executableMustBeRootOwned) {
        if (auto reason = untrustedExecutableReason(admittedPath)) {
            return reason;
        }
    }
    // A descriptor for the process keeps its identifier from being handed to a new process while
    // we look at it; the check at the end confirms it was still the same process throughout.
    const int pidfd = pidfd_open(pid, 0);
    if (pidfd < 0 && errno != ENOSYS) {
        return "process " + std::to_string(pid) + " is gone";
    }
    const fs::path exeLink = fs::path("/proc") / std::to_string(pid) / "exe";
    struct stat running {};
    const fs::path runningPath = fs::read_symlink(exeLink, error);
    const bool readable = !error && stat(exeLink.c_str(), &running) == 0;
    const std::optional<uid_t> realUser = realUserOf(pid);
    const bool alive = pidfd < 0 ? kill(pid, 0) == 0 : pidfd_send_signal(pidfd, 0, nullptr, 0) == 0;
    if (pidfd >= 0) {
        close(pidfd);
    }
    if (!readable || !realUser || !alive) {
        return "the executable or user of process " + std::to_string(pid) + " cannot be read";
    }
    // The bus vouches for the user the connection was opened as; a process that has since become
    // somebody else, or that runs for one user with another's rights, is not that user's application.
    if (*realUser != uid) {
        return "process " + std::to_string(pid) + " runs as user " + std::to_string(*realUser) +
               ", not as user " + std::to_string(uid);
    }
    struct stat admitted {};
    if (stat(admittedPath.c_str(), &admitted) != 0) {
        return admittedPath.string() + " cannot be read";
    }
    if (runningPath != admittedPath || running.st_dev != admitted.st_dev ||
        running.st_ino != admitted.st_ino) {
        return "process " + std::to_string(pid) + " runs " + runningPath.string();
    }
    return std::nullopt;
}

} // namespace pelimor::helper
