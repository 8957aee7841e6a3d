#include "Pelimor/SystemAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace pelimor {

namespace {

/// The portal wraps its answer in one or two variants, depending on its version.
QVariant unwrapped(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

} // namespace

std::optional<ColorScheme> SystemAppearance::portalScheme() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                       "org.freedesktop.portal.Settings", "Read");
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    // The setting is a uint32. Qt would turn a text "1" or a true into 1 as well: a portal that
    // answers with another type is not one to follow.
    const QVariant answer = unwrapped(reply.arguments().constFirst());
    if (answer.typeId() != QMetaType::UInt) {
        return std::nullopt;
    }
    const uint value = answer.toUInt();
    if (value == 1) {
        return ColorScheme::dark;
    }
    if (value == 2) {
        return ColorScheme::light;
    }
    return std::nullopt;
}

ColorScheme SystemAppearance::current() {
    if (const auto scheme = portalScheme()) {
        return *scheme;
    }
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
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

} // namespace pelimor
