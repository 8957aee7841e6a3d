#include "helper-daemon/register/HelperRegistration.h"

#include "helper-daemon/register/HelperInstallLayout.h"
#include "helper-daemon/register/RegistrationStatus.h"
#include "platform/dbus/BusConnection.h"
#include "platform/fs/FileError.h"
#include "platform/io/OwnedFd.h"
#include "platform/random/SecureRandom.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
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

/// Root's own (the owner this program runs as) and writable by nobody else.
bool onlyRootMayChange(const struct stat &st) {
    return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

/// A folder the system bus and systemd trust is only as safe as every folder above it: whoever may
/// write to one of them may rename or replace what lies below. So each must be root's own (the owner
/// this program runs as) and writable by nobody else; a sticky folder others may write is refused too,
/// since its sticky bit still lets them add names. `purpose` says what the folder leads to.
void checkFolderIsRoots(int folder, const fs::path &walked, const std::string &purpose) {
    struct stat st {};
    if (::fstat(folder, &st) != 0) {
        throw RegistrationError(RegistrationStatus::helperMissing,
                                "could not check the folder " + walked.string() + ": " + errorText(errno));
    }
    if (!onlyRootMayChange(st)) {
        throw RegistrationError(RegistrationStatus::unsafePlace,
                                "the folder " + walked.string() + " " + purpose +
                                    " is not root's own or can be changed by other users");
    }
}

using FolderCheck = std::function<void(int folder, const fs::path &walked)>;

/// Where the walk down to a registered file's folder stopped.
struct FolderWalk {
    /// The deepest folder that exists.
    OwnedFd folder;
    fs::path walked;
    /// The folders below it still to be made, outermost first.
    std::vector<fs::path> missing;
};

/// Walks from `root` down to the folder holding `path` (absolute), each step opened without
/// following a link; `checkEach` is run on every folder on the way, the root included. Throws when
/// a step is a link or not a folder.
FolderWalk walkToFolderOf(const fs::path &root, const fs::path &path, const FolderCheck &checkEach = {}) {
    FolderWalk walk{openRoot(root), root, {}};
    if (checkEach) {
        checkEach(walk.folder.get(), walk.walked);
    }
    for (const fs::path &part : path.relative_path().parent_path()) {
        if (!walk.missing.empty()) {
            walk.missing.push_back(part);
            continue;
        }
        const int fd =
            ::openat(walk.folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            walk.missing.push_back(part);
            continue;
        }
        if (fd < 0) {
            const int error = errno;
            throw RegistrationError(RegistrationStatus::cannotWrite,
                                    "could not open the folder " + (walk.walked / part).string() + ": " +
                                        (error == ELOOP || error == ENOTDIR
                                             ? std::string("not a plain folder")
                                             : errorText(error)));
        }
        walk.folder = OwnedFd(fd);
        walk.walked /= part;
        if (checkEach) {
            checkEach(walk.folder.get(), walk.walked);
        }
    }
    return walk;
}

// The helper is what the system bus will start as root: it must be root's own file (the owner this
// program runs as), a plain executable no one else can change, in folders no one else can change.
void checkHelperProgram(const fs::path &root) {
    const fs::path helper = underRoot(root, layout::helperExecutable);
    const auto missing = [&] {
        return RegistrationError(RegistrationStatus::helperMissing,
                                 "the helper program " + helper.string() + " is not installed");
    };
    FolderWalk walk;
    try {
        walk = walkToFolderOf(root, layout::helperExecutable, [](int folder, const fs::path &walked) {
            checkFolderIsRoots(folder, walked, "above the helper program");
        });
    } catch (const RegistrationError &error) {
        if (error.status() == RegistrationStatus::helperMissing ||
            error.status() == RegistrationStatus::unsafePlace) {
            throw;
        }
        throw missing();
    }
    if (!walk.missing.empty()) {
        throw missing();
    }
    struct stat st {};
    if (::fstatat(walk.folder.get(), helper.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR) == 0) {
        throw missing();
    }
    if (!onlyRootMayChange(st)) {
        throw RegistrationError(RegistrationStatus::unsafePlace,
                                "the helper program " + helper.string() +
                                    " is not root's own or can be changed by other users");
    }
}

std::string randomSuffix() { return platform::secureRandomHex(6).value_or(""); }

/// A new name beside `name` in `folder` that nothing holds yet, made by `make` (which answers
/// whether it made it, errno telling why not).
template <typename Make> std::optional<std::string> freshName(const std::string &name, Make make) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string suffix = randomSuffix();
        if (suffix.empty()) {
            errno = EIO;
            return std::nullopt;
        }
        std::string candidate = "." + name + "." + suffix;
        if (make(candidate)) {
            return candidate;
        }
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

/// One registered file on its way in: written whole beside its target first, then renamed over it,
/// so that a refusal anywhere leaves every target as it was.
struct PendingFile {
    fs::path target;
    std::string_view contents;
    OwnedFd folder;
    std::string name;
    std::string temporary;
    /// A second name for what was at the target before, to put back when a later step fails.
    std::optional<std::string> previous;
    bool placed = false;
};

/// Everything registration made so far, undone unless `commit` is reached.
class Registration {
public:
    Registration() = default;
    Registration(const Registration &) = delete;
    Registration &operator=(const Registration &) = delete;
    ~Registration() {
        if (!committed_) {
            rollBack();
        }
    }

    /// Makes the missing folders of `walk` (0755, the umask being 022) and returns the innermost.
    OwnedFd makeFolders(FolderWalk walk) {
        for (const fs::path &part : walk.missing) {
            walk.walked /= part;
            if (::mkdirat(walk.folder.get(), part.c_str(), 0755) != 0) {
                throw RegistrationError(RegistrationStatus::cannotWrite,
                                        "could not create " + walk.walked.string() + ": " + errorText(errno));
            }
            const int fd =
                ::openat(walk.folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                throw RegistrationError(RegistrationStatus::cannotWrite,
                                        "could not open " + walk.walked.string() + ": " + errorText(errno));
            }
            madeFolders_.push_back({OwnedFd(::dup(walk.folder.get())), part});
            walk.folder = OwnedFd(fd);
        }
        return std::move(walk.folder);
    }

    void write(OwnedFd folder, const fs::path &target, std::string_view contents) {
        PendingFile &file = files_.emplace_back();
        file.target = target;
        file.contents = contents;
        file.folder = std::move(folder);
        file.name = target.filename().string();
        OwnedFd out;
        const auto temporary = freshName(file.name, [&](const std::string &candidate) {
            out = OwnedFd(::openat(file.folder.get(), candidate.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            return out.isOpen();
        });
        if (!temporary) {
            throw RegistrationError(RegistrationStatus::cannotWrite, "could not create a file beside " +
                                                                         target.string() + ": " +
                                                                         errorText(errno));
        }
        file.temporary = *temporary;
        try {
            if (::fchmod(out.get(), 0644) != 0) {
                throw platform::FileError("could not set the mode of " + target.string() + ": " +
                                          errorText(errno));
            }
            platform::writeAll(out.get(), contents, target.string());
            if (::fsync(out.get()) != 0) {
                throw platform::FileError("could not sync " + target.string() + ": " + errorText(errno));
            }
        } catch (const platform::FileError &failure) {
            throw RegistrationError(RegistrationStatus::cannotWrite, failure.what());
        }
    }

    /// Puts every written file in its place. Each step keeps what it replaces under a second name
    /// until all are in, so a failure half-way puts the earlier ones back.
    void place(const RegistrationSeams &seams) {
        for (PendingFile &file : files_) {
            if (seams.beforePlacing) {
                seams.beforePlacing(file.target);
            }
            struct stat st {};
            if (::fstatat(file.folder.get(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                // linkat without AT_SYMLINK_FOLLOW names the entry itself, a link included.
                file.previous = freshName(file.name, [&](const std::string &candidate) {
                    return ::linkat(file.folder.get(), file.name.c_str(), file.folder.get(),
                                    candidate.c_str(), 0) == 0;
                });
                if (!file.previous) {
                    throw RegistrationError(RegistrationStatus::cannotWrite,
                                            "could not keep " + file.target.string() +
                                                " while replacing it: " + errorText(errno));
                }
            }
            // renameat replaces whatever is at the name, a link included, without following it.
            if (::renameat(file.folder.get(), file.temporary.c_str(), file.folder.get(), file.name.c_str()) !=
                0) {
                throw RegistrationError(RegistrationStatus::cannotWrite, "could not replace " +
                                                                             file.target.string() + ": " +
                                                                             errorText(errno));
            }
            file.placed = true;
        }
    }

    void commit() {
        for (PendingFile &file : files_) {
            if (file.previous) {
                ::unlinkat(file.folder.get(), file.previous->c_str(), 0);
            }
            (void)::fsync(file.folder.get());
        }
        committed_ = true;
    }

private:
    void rollBack() {
        for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
            if (!file->folder.isOpen()) {
                continue;
            }
            if (file->placed) {
                if (file->previous) {
                    ::renameat(file->folder.get(), file->previous->c_str(), file->folder.get(),
                               file->name.c_str());
                } else {
                    ::unlinkat(file->folder.get(), file->name.c_str(), 0);
                }
            } else {
                if (!file->temporary.empty()) {
                    ::unlinkat(file->folder.get(), file->temporary.c_str(), 0);
                }
                if (file->previous) {
                    ::unlinkat(file->folder.get(), file->previous->c_str(), 0);
                }
            }
        }
        for (auto made = madeFolders_.rbegin(); made != madeFolders_.rend(); ++made) {
            ::unlinkat(made->first.get(), made->second.c_str(), AT_REMOVEDIR);
        }
    }

    std::vector<PendingFile> files_;
    /// Each folder made, as its parent and its name, outermost first.
    std::vector<std::pair<OwnedFd, fs::path>> madeFolders_;
    bool committed_ = false;
};

} // namespace

void registerHelper(const fs::path &root, const RegistrationSeams &seams) {
    checkHelperProgram(root);
    // Every folder is looked at before anything is written: a refusal leaves the system as it was,
    // never with an activation file that names a unit that is not there. The folders the files go
    // into pass the helper's own test: the bus reads its policy and its activation files, and systemd
    // its unit, as root, so whoever could change one of those folders could have them start any
    // program as root.
    std::vector<FolderWalk> walks;
    for (const RegisteredFile &file : registeredFiles()) {
        const std::string purpose = "where " + std::string(file.role) + " goes";
        walks.push_back(walkToFolderOf(root, file.path, [&](int folder, const fs::path &walked) {
            checkFolderIsRoots(folder, walked, purpose);
        }));
    }
    Registration registration;
    for (std::size_t i = 0; i < walks.size(); ++i) {
        const RegisteredFile &file = registeredFiles()[i];
        // A folder two files share is made for the first and found by the second's fresh walk.
        FolderWalk walk = walks[i].missing.empty() ? std::move(walks[i]) : walkToFolderOf(root, file.path);
        registration.write(registration.makeFolders(std::move(walk)), underRoot(root, file.path),
                           file.contents);
    }
    registration.place(seams);
    registration.commit();
}

void unregisterHelper(const fs::path &root) {
    std::vector<std::optional<OwnedFd>> folders;
    for (const RegisteredFile &file : registeredFiles()) {
        FolderWalk walk = walkToFolderOf(root, file.path);
        folders.push_back(walk.missing.empty() ? std::optional<OwnedFd>(std::move(walk.folder))
                                               : std::nullopt);
    }
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const RegisteredFile &file = registeredFiles()[i];
        if (!folders[i]) {
            continue;
        }
        // unlinkat removes a link itself, never what it points at.
        if (::unlinkat(folders[i]->get(), file.path.filename().c_str(), 0) != 0 && errno != ENOENT) {
            throw RegistrationError(RegistrationStatus::cannotWrite, "could not remove " +
                                                                         underRoot(root, file.path).string() +
                                                                         ": " + errorText(errno));
        }
    }
}

const std::vector<RegisteredFile> &registeredFiles() {
    static const std::vector<RegisteredFile> files = {
        {layout::activationFile, layout::activationContents, "the bus activation file"},
        {layout::unitFile, layout::unitContents, "the systemd unit"},
        {layout::policyFile, layout::policyContents, "the bus policy"},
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
