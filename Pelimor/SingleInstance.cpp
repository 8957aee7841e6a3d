#include "Pelimor/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace pelimor {

SingleInstance::Outcome SingleInstance::claim() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return Outcome::alone;
    }
    bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    if (bus.registerService(serviceName)) {
        return Outcome::first;
    }
    bus.unregisterObject(objectPath);
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath,
                                                       "studio.marblequiver.pelimor.Application", "Reopen");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    // A copy that holds the name but does not answer is stuck; running a second one beside it would
    // fight over the hook port, so this launch still ends.
    Q_UNUSED(reply);
    return Outcome::handedOver;
}

void SingleInstance::Reopen() {
    emit reopenRequested();
}

} // namespace pelimor
