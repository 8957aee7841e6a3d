/*
 * Exposes the helper's six operations as sd-bus method handlers on one object and decides, call by
 * call, whether the sender is served. Each handler first asks refusal(), which reads the sender's
 * process and user from the bus, runs the admission check and then asks logind. Only after that
 * are the arguments read and the service invoked through answerOnce, which turns the service's
 * reply callback into a single method return. publish() must succeed before run() drives the
 * connection, and the server, passed as userdata, must outlive the published slot.
 */
#include "helper-daemon/HelperBusServer.h"

#include "PelimorCore/Pelimor.h"
#include "platform/dbus/LogindSessions.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace pelimor::helper {
namespace {

/// Sends the one reply of an admitted call. `answer` hands the service a reply callback; whatever
/// the service does with it, the caller hears back once.
template <typename Answer> int answerOnce(sd_bus_message *call, sd_bus_error *error, Answer answer) {
    // Only the first call to the reply callback sends anything; any later call is dropped.
    bool replied = false;
    int result = 0;
    answer([&](const char *types, auto... values) {
        if (replied) {
            return;
        }
        replied = true;
        result = sd_bus_reply_method_return(call, types, values...);
    });
    // Setting the error makes sd-bus send it as the reply, so the caller still hears back once.
    if (!replied) {
        return sd_bus_error_set(error, SD_BUS_ERROR_FAILED, "the helper gave no answer");
    }
    // sd-bus reads a positive handler result as a handled call; a negative result from sending the
    // reply is passed on as the failure.
    return result < 0 ? result : 1;
}

HelperBusServer &serverOf(void *userdata) {
    return *static_cast<HelperBusServer *>(userdata);
}

int refuse(sd_bus_error *error) {
    return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "Only the Pelimor application is served");
}

// The refusal check comes before the arguments are read, so a refused caller gets AccessDenied
// whatever it sent.
int onSetLidMode(sd_bus_message *call, void *userdata, sd_bus_error *error) {
    HelperBusServer &server = serverOf(userdata);
    if (server.refusal(call)) {
        return refuse(error);
    }
    int on = 0;
    // A D-Bus boolean arrives as an int; a body that is not one boolean fails here, and sd-bus
    // answers with that error.
    if (const int r = sd_bus_message_read(call, "b", &on); r < 0) {
        return r;
    }
    return answerOnce(call, error, [&](auto send) {
        server.service().setLidMode(on != 0, [&](bool ok, std::optional<std::string> text) {
            // A D-Bus string cannot be absent, so a missing error text goes out as the empty
            // string; ok travels as an int for the "b" type.
            send("bs", static_cast<int>(ok), text.value_or("").c_str());
        });
    });
}

int onHeartbeat(sd_bus_message *call, void *userdata, sd_bus_error *error) {
    HelperBusServer &server = serverOf(userdata);
    if (server.refusal(call)) {
        return refuse(error);
    }
    return answerOnce(call, error, [&](auto send) {
        server.service().heartbeat([&](bool on) { send("b", static_cast<int>(on)); });
    });
}

int onSleepNow(sd_bus_message *call, void *userdata, sd_bus_error *error) {
    HelperBusServer &server = serverOf(userdata);
    if (server.refusal(call)) {
        return refuse(error);
    }
    return answerOnce(call, error, [&](auto send) {
        server.service().sleepNow([&](bool ok) { send("b", static_cast<int>(ok)); });
    });
}

int onStatus(sd_bus_message *call, void *userdata, sd_bus_error *error) {
    HelperBusServer &server = serverOf(userdata);
    if (server.refusal(call)) {
        return refuse(error);
    }
    return answerOnce(call, error, [&](auto send) {
        server.service().status(
            [&](std::string version, bool on) { send("sb", version.c_str(), static_cast<int>(on)); });
    });
}

int onScheduleWake(sd_bus_message *call, void *userdata, sd_bus_error *error) {
    HelperBusServer &server = serverOf(userdata);
    if (server.refusal(call)) {
        return refuse(error);
    }
    double at = 0;
    if (const int r = sd_bus_message_read(call, "d", &at); r < 0) {
        return r;
    }
    return answerOnce(call, error, [&](auto send) {
        server.service().scheduleWake(at, [&](bool ok) { send("b", static_cast<int>(ok)); });
    });
}

int onCancelScheduledWake(sd_bus_message *call, void *userdata, sd_bus_error *error) {
    HelperBusServer &server = serverOf(userdata);
    if (server.refusal(call)) {
        return refuse(error);
    }
    return answerOnce(call, error, [&](auto send) {
        server.service().cancelScheduledWake([&](bool ok) { send("b", static_cast<int>(ok)); });
    });
}

// Every method is marked unprivileged so sd-bus's own privilege test does not turn away non-root
// callers; refusal() in each handler decides instead.
const sd_bus_vtable helperVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD_WITH_NAMES(PelimorHelperBus::setLidMode, "b", SD_BUS_PARAM(on), "bs",
                             SD_BUS_PARAM(ok) SD_BUS_PARAM(error), onSetLidMode, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES(PelimorHelperBus::heartbeat, "", "", "b", SD_BUS_PARAM(on), onHeartbeat,
                             SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES(PelimorHelperBus::sleepNow, "", "", "b", SD_BUS_PARAM(ok), onSleepNow,
                             SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES(PelimorHelperBus::status, "", "", "sb", SD_BUS_PARAM(version) SD_BUS_PARAM(on),
                             onStatus, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES(PelimorHelperBus::scheduleWake, "d", SD_BUS_PARAM(at), "b", SD_BUS_PARAM(ok),
                             onScheduleWake, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_NAMES(PelimorHelperBus::cancelScheduledWake, "", "", "b", SD_BUS_PARAM(ok),
                             onCancelScheduledWake, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

HelperBusServer::HelperBusServer(platform::BusConnection &bus, PelimorHelperProtocol &service,
                                 ClientRequirement requirement)
    : bus_(bus), service_(service), requirement_(std::move(requirement)) {}

// Dropping the slot removes the published object; slot_ is still null if publish() never ran,
// which sd-bus's unref functions accept.
HelperBusServer::~HelperBusServer() {
    sd_bus_slot_unref(slot_);
}

bool HelperBusServer::publish(std::string &error) {
    // The object is added before the name is taken, so the methods already answer once clients can
    // find the name; the server is the userdata each handler gets back through serverOf.
    int r = sd_bus_add_object_vtable(bus_.get(), &slot_, PelimorHelperBus::objectPath,
                                     PelimorHelperBus::interface, helperVtable, this);
    if (r < 0) {
        error = std::string("could not publish the helper object: ") + std::strerror(-r);
        return false;
    }
    const std::string name(Pelimor::helperLabel);
    // With no flags the request neither replaces the current owner nor queues behind it, so
    // publish fails if the name is already held.
    r = sd_bus_request_name(bus_.get(), name.c_str(), 0);
    if (r < 0) {
        error = "could not take the name " + name + ": " + std::strerror(-r);
        return false;
    }
    return true;
}

std::string HelperBusServer::run() {
    for (;;) {
        // A positive result means a message was handled and more may be waiting, so the loop
        // processes again before blocking.
        int r = sd_bus_process(bus_.get(), nullptr);
        if (r < 0) {
            return std::string("the bus connection ended: ") + std::strerror(-r);
        }
        if (r > 0) {
            continue;
        }
        // Waits with no timeout until the connection has work; a wait broken by a signal is simply
        // retried.
        r = sd_bus_wait(bus_.get(), UINT64_MAX);
        if (r < 0 && r != -EINTR) {
            return std::string("waiting on the bus failed: ") + std::strerror(-r);
        }
    }
}

std::optional<std::string> HelperBusServer::refusal(sd_bus_message *call) const {
    sd_bus_creds *creds = nullptr;
    // Only what the bus daemon itself vouches for: the process and the user the connection was
    // opened as. The process's own user and executable are read by the admission check.
    if (sd_bus_query_sender_creds(call, SD_BUS_CREDS_PID | SD_BUS_CREDS_EUID, &creds) < 0) {
        return "the bus gave no credentials for the caller";
    }
    pid_t pid = 0;
    uid_t uid = 0;
    // Both values must be reported; if either is missing the caller is refused rather than taken
    // as pid 0 or user 0.
    const bool known = sd_bus_creds_get_pid(creds, &pid) >= 0 && sd_bus_creds_get_euid(creds, &uid) >= 0;
    sd_bus_creds_unref(creds);
    if (!known) {
        return "the bus gave no process or user for the caller";
    }
    if (auto reason = admissionRefusal(requirement_, pid, uid)) {
        return reason;
    }
    // Asked last and on every call: it costs a round trip to logind, and a user who has left the
    // machine (logged out, switched away) is no longer served.
    const auto present = platform::logindHasActiveLocalSession(bus_, uid);
    // If the query itself fails, the call is refused rather than admitted.
    if (!present) {
        return "logind cannot tell whether user " + std::to_string(uid) + " is at the machine";
    }
    if (!*present) {
        return "user " + std::to_string(uid) + " has no active local session";
    }
    return std::nullopt;
}

} // namespace pelimor::helper
