#include "PelimorUI/shell/TrayActivation.h"

#include <QDBusMessage>
#include <QVariant>

#include <utility>

#include <dlfcn.h>

namespace pelimor {

namespace {

using CallWatch = void (*)(const QDBusMessage &);
using AddCallWatch = void (*)(CallWatch);

/// QtDBus's own way for a program to see the calls it receives (its tests use it). It is exported
/// by the library but declared in no public header, so it is looked up rather than linked: a Qt
/// without it leaves the activations without a position, and the program starts all the same.
constexpr const char *addCallWatchSymbol = "_Z15qDBusAddSpyHookPFvRK12QDBusMessageE";

std::optional<QPoint> &kept() {
    static std::optional<QPoint> point;
    return point;
}

bool &underway() {
    static bool activating = false;
    return activating;
}

bool isItemInterface(const QString &name) {
    // Qt's item answers on the KDE name; the freedesktop one is the same interface renamed.
    return name == QLatin1String("org.kde.StatusNotifierItem") ||
           name == QLatin1String("org.freedesktop.StatusNotifierItem");
}

} // namespace

bool TrayActivation::watch() {
    static const bool watching = [] {
        auto add = reinterpret_cast<AddCallWatch>(dlsym(RTLD_DEFAULT, addCallWatchSymbol));
        if (add == nullptr) {
            return false;
        }
        add(&TrayActivation::note);
        return true;
    }();
    return watching;
}

std::optional<QPoint> TrayActivation::take() {
    underway() = false;
    return std::exchange(kept(), std::nullopt);
}

bool TrayActivation::takeUnderway() {
    return std::exchange(underway(), false);
}

void TrayActivation::note(const QDBusMessage &call) {
    if (call.type() != QDBusMessage::MethodCallMessage || !isItemInterface(call.interface())) {
        return;
    }
    const QList<QVariant> arguments = call.arguments();
    if (call.member() == QLatin1String("Activate") && arguments.size() == 2 &&
        arguments[0].metaType().id() == QMetaType::Int && arguments[1].metaType().id() == QMetaType::Int) {
        underway() = true;
        const QPoint at(arguments[0].toInt(), arguments[1].toInt());
        // Hosts that do not know where the click was (a keyboard activation) pass the origin.
        if (at.isNull()) {
            kept().reset();
        } else {
            kept() = at;
        }
    } else {
        underway() = false;
        kept().reset();
    }
}

} // namespace pelimor
