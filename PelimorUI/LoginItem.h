#pragma once
// Whether the application starts when the user logs in: an XDG autostart entry.

#include <filesystem>
#include <string_view>

namespace pelimor {

class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual bool isEnabled() const = 0;
};

/// "<$XDG_CONFIG_HOME or ~/.config>/autostart/<bundle identifier>.desktop"; enabled while that entry
/// exists.
class AutostartLoginItem final : public LoginItem {
public:
    static std::filesystem::path defaultPath(std::string_view bundleID);

    explicit AutostartLoginItem(std::filesystem::path entry) : entry_(std::move(entry)) {}

    bool isEnabled() const override;
    const std::filesystem::path &entry() const { return entry_; }

private:
    std::filesystem::path entry_;
};

} // namespace pelimor
