#pragma once
// Whether the application starts when the user logs in: an XDG autostart entry.

#include "platform/desktop/AutostartEntry.h"

#include <string_view>

namespace pelimor {

class LoginItem {
public:
    virtual ~LoginItem() = default;
    /// Read afresh from the system on every call.
    virtual bool isEnabled() const = 0;
    /// Adds or removes the login item. Throws an exception whose message the user can read when
    /// that fails; the login item is then as it was.
    virtual void setEnabled(bool on) = 0;
};

/// The autostart entry "<bundle identifier>.desktop", starting this process's executable: on while
/// that entry is ours and not hidden.
class AutostartLoginItem final : public LoginItem {
public:
    /// In the user's autostart folder, for the running executable.
    static AutostartLoginItem standard(std::string_view bundleID);

    explicit AutostartLoginItem(platform::AutostartEntry entry) : entry_(std::move(entry)) {}

    bool isEnabled() const override { return entry_.isEnabled(); }
    void setEnabled(bool on) override { entry_.setEnabled(on); }
    const platform::AutostartEntry &entry() const { return entry_; }

private:
    platform::AutostartEntry entry_;
};

} // namespace pelimor
