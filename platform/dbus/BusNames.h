#pragma once
// The system services' bus names, object paths and interfaces that Pelimor talks to, and the
// signal-match rules it subscribes with, so each is written once.

#include <string>

namespace pelimor::platform {

namespace logind {
inline constexpr const char *name = "org.freedesktop.login1";
inline constexpr const char *path = "/org/freedesktop/login1";
inline constexpr const char *manager = "org.freedesktop.login1.Manager";
inline constexpr const char *session = "org.freedesktop.login1.Session";
inline constexpr const char *user = "org.freedesktop.login1.User";
} // namespace logind

namespace upower {
inline constexpr const char *name = "org.freedesktop.UPower";
inline constexpr const char *path = "/org/freedesktop/UPower";
inline constexpr const char *interface = "org.freedesktop.UPower";
} // namespace upower

/// A match rule for `member` of `interface` sent from `path`, optionally narrowed to messages whose
/// first argument is `arg0`. The sender is always part of the rule, so the bus passes on only what
/// the owner of `sender` says; another client cannot fake a notice by sending a look-alike.
std::string signalMatch(const char *sender, const char *path, const char *interface, const char *member,
                        const char *arg0 = nullptr);

/// The rule for `sender`'s PropertiesChanged notices about the properties of `interface` at `path`.
std::string propertiesChangedMatch(const char *sender, const char *path, const char *interface);

/// The rule for the bus's NameOwnerChanged notices about `name`: the service started, stopped or
/// was replaced.
std::string nameOwnerChangedMatch(const char *name);

} // namespace pelimor::platform
