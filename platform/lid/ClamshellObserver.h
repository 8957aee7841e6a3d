#pragma once
// Tells its owner when the lid opens or closes, so that a lid change is handled at once rather than
// at the next regular pass.
//
// The lid is watched on the system bus: logind announces a change of its Manager's "LidClosed" and
// UPower one of its "LidIsClosed" through PropertiesChanged. Both are listened to, since a machine
// may run either; a lid change that both report calls the handler twice, which only costs the owner
// one more pass. Any other property change calls nothing.
//
// The observer keeps its own bus connection, which the owner's event loop drives: watch `fd()` for
// readability and call `process()` when it is readable. The handler never runs inside `process()`;
// it is handed to `post`, which queues it on the owner's thread.

#include "platform/dbus/BusConnection.h"

#include <functional>
#include <memory>

namespace pelimor::platform {

class ClamshellObserver {
public:
    using Handler = std::function<void()>;
    /// Queues work on the owner's thread.
    using Post = std::function<void(std::function<void()>)>;

    /// Subscribes to the lid notices; none when there is no system bus or it refuses the
    /// subscription. Works whether or not logind or UPower run yet: the bus routes their notices as
    /// soon as one appears.
    static std::unique_ptr<ClamshellObserver> create(Handler handler, Post post);

    ~ClamshellObserver();
    ClamshellObserver(const ClamshellObserver &) = delete;
    ClamshellObserver &operator=(const ClamshellObserver &) = delete;

    /// The connection's descriptor; readable when notices wait. The same for the observer's life.
    int fd() const;

    /// Reads every notice that arrived and posts the handler for each lid change. False once the
    /// bus has hung up: the descriptor then stays readable for ever, so the owner stops watching it
    /// and drops the observer (the regular passes still notice the lid).
    bool process();

private:
    ClamshellObserver(BusConnection bus, Handler handler, Post post);
    bool subscribe();
    static int onPropertiesChanged(sd_bus_message *message, void *userdata, sd_bus_error *error);

    BusConnection bus_;
    Handler handler_;
    Post post_;
    sd_bus_slot *logindSlot_ = nullptr;
    sd_bus_slot *upowerSlot_ = nullptr;
};

} // namespace pelimor::platform
