#include "Pelimor/SystemAppearance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace pelimor {

namespace {

constexpr const char *portalService = "org.freedesktop.portal.Desktop";
constexpr const char *portalPath = "/org/freedesktop/portal/desktop";
constexpr const char *settingsInterface = "org.freedesktop.portal.Settings";
constexpr const char *appearanceNamespace = "org.freedesktop.appearance";
constexpr const char *colorSchemeKey = "color-scheme";

/// The portal wraps its answer in one or two variants, depending on its version.
QVariant unwrapped(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

} // namespace

std::optional<ColorScheme> SystemAppearance::schemeFromPortalValue(const QVariant &value) {
    // The setting is a uint32. Qt would turn a text "1" or a true into 1 as well: a portal that
    // answers with another type is not one to follow.
    const QVariant answer = unwrapped(value);
    if (answer.typeId() != QMetaType::UInt) {
        return std::nullopt;
    }
    const uint scheme = answer.toUInt();
    if (scheme == 1) {
        return ColorScheme::dark;
    }
    if (scheme == 2) {
        return ColorScheme::light;
    }
    return std::nullopt;
}

std::optional<ColorScheme> SystemAppearance::portalScheme() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, "Read");
    call << QString::fromLatin1(appearanceNamespace) << QString::fromLatin1(colorSchemeKey);
    const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    return schemeFromPortalValue(reply.arguments().constFirst());
}

ColorScheme SystemAppearance::paletteScheme() {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
}

ColorScheme SystemAppearance::current() {
    if (const auto scheme = portalScheme()) {
        return *scheme;
    }
    return paletteScheme();
}

ColorScheme SystemAppearance::resolve(Appearance appearance) {
    switch (appearance) {
    case Appearance::light:
        return ColorScheme::light;
    case Appearance::dark:
        return ColorScheme::dark;
    case Appearance::system:
        break;
    }
    return current();
}

SystemAppearanceWatch::SystemAppearanceWatch(std::function<void(std::optional<ColorScheme>)> onChange)
    : onChange_(std::move(onChange)) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // On a connection's first use Qt may drop a subscription made before anything went over it;
    // one round trip to the bus first settles the connection.
    bus.interface()->isServiceRegistered(QString::fromLatin1(portalService));
    // Subscribed by the portal's well-known name: a portal started later, or restarted, is heard
    // as well. The slot takes the whole message, read by hand, rather than typed arguments.
    bus.connect(portalService, portalPath, settingsInterface, "SettingChanged", this,
                SLOT(settingChanged(QDBusMessage)));
}

SystemAppearanceWatch::~SystemAppearanceWatch() {
    QDBusConnection::sessionBus().disconnect(portalService, portalPath, settingsInterface, "SettingChanged",
                                             this, SLOT(settingChanged(QDBusMessage)));
}

void SystemAppearanceWatch::settingChanged(const QDBusMessage &message) {
    const QList<QVariant> arguments = message.arguments();
    if (message.signature() != QLatin1String("ssv") || arguments.size() != 3 ||
        arguments[0].toString() != QLatin1String(appearanceNamespace) ||
        arguments[1].toString() != QLatin1String(colorSchemeKey)) {
        return;
    }
    if (onChange_) {
        onChange_(SystemAppearance::schemeFromPortalValue(arguments[2]));
    }
}

} // namespace pelimor
