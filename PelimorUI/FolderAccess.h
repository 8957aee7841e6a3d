#pragma once
// Access to the agents' settings folders. Only the sandboxed edition needs the user to grant each
// folder; in the direct edition every folder counts as granted.

namespace pelimor {

class FolderAccess {
public:
    explicit FolderAccess(bool enabled) : enabled_(enabled) {}

    /// Access is asked for and kept per folder.
    bool enabled() const { return enabled_; }

private:
    bool enabled_;
};

} // namespace pelimor
