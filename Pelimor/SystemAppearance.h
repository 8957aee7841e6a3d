#pragma once
// The desktop's light or dark choice: the settings portal's "color-scheme" (1 dark, 2 light), else
// the lightness of the style's window colour; and the portal's word when the user changes it.

#include "PelimorApp/Appearance.h"
#include "PelimorUI/kit/ColorScheme.h"

#include <QObject>

#include <functional>
#include <optional>

class QDBusMessage;
class QVariant;

namespace pelimor {

struct SystemAppearance {
    SystemAppearance() = delete;

    /// The portal's answer: none when it has no preference, is not there, or answers anything but a
    /// uint32 of 1 (dark) or 2 (light).
    static std::optional<ColorScheme> portalScheme();
    /// The scheme a portal's "color-scheme" value stands for, by the same rule.
    static std::optional<ColorScheme> schemeFromPortalValue(const QVariant &value);
    /// The lightness of the style's window colour.
    static ColorScheme paletteScheme();
    /// The desktop's scheme as it is now.
    static ColorScheme current();
    /// The scheme `appearance` stands for.
    static ColorScheme resolve(Appearance appearance);
};

/// Follows the portal's "SettingChanged" signal for "org.freedesktop.appearance" "color-scheme" on
/// the session bus, for as long as it lives. Main thread only.
class SystemAppearanceWatch final : public QObject {
    Q_OBJECT

public:
    /// `onChange` gets the portal's new scheme: none when the user took back the preference, or
    /// the portal sent a value that is no scheme.
    explicit SystemAppearanceWatch(std::function<void(std::optional<ColorScheme>)> onChange);
    ~SystemAppearanceWatch() override;

private slots:
    void settingChanged(const QDBusMessage &message);

private:
    std::function<void(std::optional<ColorScheme>)> onChange_;
};

} // namespace pelimor
