/*
 * Talks to logind's Manager over a caller's BusConnection for inhibitor locks and the lid state,
 * and parses the colon-separated what field. Each call returns none on any failure, and the
 * connection's lastError says why when the bus call itself failed. SystemInhibitorListing keeps
 * one system-bus connection across calls. It drops that connection whenever it breaks or a listing
 * fails, so the next call reconnects.
 */
#include "platform/dbus/LogindInhibitor.h"

#include "platform/dbus/BusNames.h"

#include <fcntl.h>

namespace pelimor::platform {

bool inhibitorWhatIncludes(std::string_view what, std::string_view kind) {
    while (true) {
        // Checks each colon-separated field in turn: for "sleep:handle-lid-switch" and kind
        // "handle-lid-switch", "sleep" fails, the remainder has no colon and matches whole. An
        // empty what matches only an empty kind.
        const auto colon = what.find(':');
        if (what.substr(0, colon) == kind) {
            return true;
        }
        if (colon == std::string_view::npos) {
            return false;
        }
        what.remove_prefix(colon + 1);
    }
}

bool isLidSwitchLock(const LogindInhibitor &inhibitor) {
    return inhibitor.who == LidSwitchLock::who && inhibitor.mode == LidSwitchLock::mode &&
           inhibitorWhatIncludes(inhibitor.what, "handle-lid-switch");
}

std::optional<OwnedFd> logindInhibit(BusConnection &bus, std::string_view what, std::string_view who,
                                     std::string_view why, std::string_view mode) {
    // The owned copies give sd-bus the NUL-terminated C strings its 's' arguments need, which
    // string_view does not guarantee.
    const std::string whatText(what), whoText(who), whyText(why), modeText(mode);
    BusMessage reply = bus.call(logind::name, logind::path, logind::manager, "Inhibit", "ssss",
                                whatText.c_str(), whoText.c_str(), whyText.c_str(), modeText.c_str());
    if (!reply) {
        return std::nullopt;
    }
    int fd = -1;
    if (sd_bus_message_read(reply.get(), "h", &fd) < 0 || fd < 0) {
        return std::nullopt;
    }
    // The message owns the descriptor it carries; ours must outlive it and stay out of children.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) {
        return std::nullopt;
    }
    return OwnedFd(own);
}

std::optional<std::vector<LogindInhibitor>> logindListInhibitors(BusConnection &bus) {
    BusMessage reply = bus.call(logind::name, logind::path, logind::manager, "ListInhibitors");
    if (!reply) {
        return std::nullopt;
    }
    sd_bus_message *m = reply.get();
    if (sd_bus_message_enter_container(m, 'a', "(ssssuu)") < 0) {
        return std::nullopt;
    }
    std::vector<LogindInhibitor> inhibitors;
    for (;;) {
        const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
        std::uint32_t uid = 0, pid = 0;
        // Each read returns 1 per struct and 0 at the array's end; the strings point into the
        // message, which reply keeps alive through this loop.
        const int r = sd_bus_message_read(m, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid);
        if (r < 0) {
            return std::nullopt;
        }
        if (r == 0) {
            break;
        }
        inhibitors.push_back({what, who, why, mode, uid, pid});
    }
    return inhibitors;
}

std::optional<bool> logindLidClosed(BusConnection &bus) {
    return bus.boolProperty(logind::name, logind::path, logind::manager, "LidClosed");
}

std::optional<std::vector<LogindInhibitor>> SystemInhibitorListing::listInhibitors() {
    // Reading what nobody asked for (the bus's NameAcquired) keeps it from piling up, and finds a
    // connection whose bus hung up.
    if (bus_ && !bus_->processPending()) {
        bus_.reset();
    }
    if (!bus_) {
        bus_ = BusConnection::open(BusKind::system);
        if (!bus_) {
            return std::nullopt;
        }
    }
    // A failed listing also drops the connection, so a connection in a bad state is replaced on
    // the next call.
    auto inhibitors = logindListInhibitors(*bus_);
    if (!inhibitors) {
        bus_.reset();
    }
    return inhibitors;
}

} // namespace pelimor::platform
