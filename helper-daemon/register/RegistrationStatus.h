#pragma once
// The exit statuses of the helper's registration program, read by the application to say what went
// wrong. pkexec, which runs it, uses 126 (the user dismissed the password dialog) and 127 (not
// authorised, or nobody could be asked: no polkit, no authentication agent) of its own, so these stay
// clear of them.

namespace pelimor::helper {

struct RegistrationStatus {
    static constexpr int ok = 0;
    static constexpr int usage = 64;         ///< an argument it does not take
    static constexpr int helperMissing = 69; ///< the helper program is not installed
    static constexpr int cannotWrite = 73;   ///< a file could not be written or removed
    static constexpr int notRoot = 77;       ///< run without root rights
    /// the helper program, or a folder above it or one a registered file goes into, is open to others
    static constexpr int unsafePlace = 78;
};

} // namespace pelimor::helper
