#include "platform/dbus/LogindSleepObserver.h"

#include "platform/dbus/BusNames.h"
#include "platform/dbus/LogindInhibitor.h"

#include <fcntl.h>
#include <string>

namespace pelimor::platform {
std::unique_ptr<LogindSleepObserver> LogindSleepObserver::create(Handler willSleep, Handler didWake,
                                                                 Post post) {
    std::optional<BusConnection> bus = BusConnection::open(BusKind::system);
    if (!bus) {
        return nullptr;
    }
    std::unique_ptr<LogindSleepObserver> observer(
        new LogindSleepObserver(std::move(*bus), std::move(willSleep), std::move(didWake), std::move(post)));
    // The sender is part of the rule, so only the owner of logind's name can tell us that the system
    // sleeps; another client cannot make us write sleep entries or run passes.
    const std::string prepareForSleepMatch =
        signalMatch(logind::name, logind::path, logind::manager, "PrepareForSleep");
    if (sd_bus_add_match(observer->bus_.get(), &observer->matchSlot_, prepareForSleepMatch.c_str(),
                         &LogindSleepObserver::onPrepareForSleep, observer.get()) < 0) {
        return nullptr;
    }
    const std::string what(DelayLock::what), who(DelayLock::who), why(DelayLock::why), mode(DelayLock::mode);
    if (std::optional<OwnedFd> lock = logindInhibit(observer->bus_, what, who, why, mode)) {
        *observer->lock_ = std::move(*lock);
    }
    // Notices that came in meanwhile sit in the connection's queue, where a readable descriptor
    // would never show them.
    observer->process();
    return observer;
}

LogindSleepObserver::LogindSleepObserver(BusConnection bus, Handler willSleep, Handler didWake, Post post)
    : bus_(std::move(bus)), willSleep_(std::move(willSleep)), didWake_(std::move(didWake)),
      post_(std::move(post)) {}

LogindSleepObserver::~LogindSleepObserver() {
    sd_bus_slot_unref(matchSlot_);
}

int LogindSleepObserver::fd() const {
    return sd_bus_get_fd(bus_.get());
}

bool LogindSleepObserver::holdsLock() const {
    return lock_->isOpen();
}

bool LogindSleepObserver::process() {
    return bus_.processPending();
}

void LogindSleepObserver::requestLock() {
    // Asked without waiting: the main thread must not stall on logind while the system wakes up.
    // The call's slot is the bus's own, so a reply that comes after the observer went finds no one.
    const std::string what(DelayLock::what), who(DelayLock::who), why(DelayLock::why), mode(DelayLock::mode);
    sd_bus_call_method_async(bus_.get(), nullptr, logind::name, logind::path, logind::manager, "Inhibit",
                             &LogindSleepObserver::onLockReply, this, "ssss", what.c_str(), who.c_str(),
                             why.c_str(), mode.c_str());
}

int LogindSleepObserver::onLockReply(sd_bus_message *message, void *userdata, sd_bus_error *) {
    auto *self = static_cast<LogindSleepObserver *>(userdata);
    int fd = -1;
    if (sd_bus_message_is_method_error(message, nullptr) || sd_bus_message_read(message, "h", &fd) < 0 ||
        fd < 0) {
        return 0;
    }
    // The message owns the descriptor it carries; ours must outlive it and stay out of children.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own >= 0) {
        *self->lock_ = OwnedFd(own);
    }
    return 0;
}

int LogindSleepObserver::onPrepareForSleep(sd_bus_message *message, void *userdata, sd_bus_error *) {
    auto *self = static_cast<LogindSleepObserver *>(userdata);
    int sleeping = 0;
    if (sd_bus_message_read(message, "b", &sleeping) < 0) {
        return 0;
    }
    if (sleeping) {
        // Copies, so that queued work stays valid if the observer goes before it runs.
        self->post_([willSleep = self->willSleep_, lock = std::weak_ptr<OwnedFd>(self->lock_)] {
            willSleep();
            if (const auto held = lock.lock()) {
                held->reset();
            }
        });
    } else {
        self->requestLock();
        self->post_([didWake = self->didWake_] { didWake(); });
    }
    return 0;
}

} // namespace pelimor::platform
