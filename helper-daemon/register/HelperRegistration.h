#pragma once
// Registering the helper daemon with the system: its system-bus activation file, the systemd unit
// that file names and its bus policy. What is written, and where, was fixed when the project was
// configured (HelperInstallLayout.h); nothing here takes a path from outside except the root folder,
// which is "/" on a real system and a temporary folder in tests.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace pelimor::helper {

/// One file that registration writes, at its place on a real system.
struct RegisteredFile {
    std::filesystem::path path;
    std::string_view contents;
    /// What it is, for messages that name its folder ("the bus policy").
    std::string_view role;
};

/// A failed step; `status` is the program's exit status for it (RegistrationStatus).
class RegistrationError : public std::runtime_error {
public:
    RegistrationError(int status, const std::string &message)
        : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

/// The activation file, the unit and the bus policy, in the order they are written.
const std::vector<RegisteredFile> &registeredFiles();

/// `path` (absolute) inside `root`.
std::filesystem::path underRoot(const std::filesystem::path &root, const std::filesystem::path &path);

/// Places where a test can make a step fail, to see that nothing is left half done.
struct RegistrationSeams {
    /// Runs just before each registered file is renamed into its place (its path under the root);
    /// what it throws fails the registration there.
    std::function<void(const std::filesystem::path &target)> beforePlacing;
};

/// Writes every registered file under `root`, each replaced whole; writing them again changes
/// nothing. Refuses, writing nothing, when the helper program is not installed under `root`, or
/// when it or a folder a file goes into (or any folder above either) is not root's alone; a step
/// that fails later undoes the steps before it.
void registerHelper(const std::filesystem::path &root, const RegistrationSeams &seams = {});

/// Removes every registered file under `root`; a file already gone is no error.
void unregisterHelper(const std::filesystem::path &root);

/// Tells systemd and the system bus to read their files again (after registering or removing), and
/// stops the running helper before it is removed. Best effort: a system without them still ends up
/// with the right files, which both read at their next start. Only for the real root.
void reloadSystemServices();
void stopRunningHelper();

} // namespace pelimor::helper
