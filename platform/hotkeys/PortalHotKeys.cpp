/*
 * Registers the two shortcuts through the desktop portal's GlobalShortcuts interface and turns its
 * Activated signals into queued actions. connect checks that the portal answers and subscribes to
 * Activated. registerKeys then sends CreateSession, and its Response triggers BindShortcuts, whose
 * Response fills registered_. stage_ tracks the step reached: Responses, failed replies and
 * activations are acted on only in the stage that expects them. responseSlot_ and callSlot_ listen
 * to the current request alone, and reset drops them together with the session state.
 */
#include "platform/hotkeys/PortalHotKeys.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <utility>

namespace pelimor::platform {
namespace {

constexpr const char *portalName = "org.freedesktop.portal.Desktop";
constexpr const char *portalPath = "/org/freedesktop/portal/desktop";
constexpr const char *shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";

/// Reads the results dictionary of a Response up to the entry `key` and enters its variant;
/// false when there is no such entry. The caller reads the value and leaves the containers alone.
bool enterResult(sd_bus_message *message, const char *key) {
    // Each level entered here is left open: on return the message is positioned inside the matched
    // variant, ready for one read.
    if (sd_bus_message_enter_container(message, 'a', "{sv}") <= 0) {
        return false;
    }
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char *name = nullptr;
        if (sd_bus_message_read(message, "s", &name) < 0) {
            return false;
        }
        if (std::strcmp(name, key) == 0) {
            const char *contents = nullptr;
            return sd_bus_message_peek_type(message, nullptr, &contents) > 0 &&
                   sd_bus_message_enter_container(message, 'v', contents) > 0;
        }
        // A non-matching entry has its value skipped and its dict entry closed so that the loop
        // can enter the next one.
        if (sd_bus_message_skip(message, "v") < 0 || sd_bus_message_exit_container(message) < 0) {
            return false;
        }
    }
    return false;
}

} // namespace

std::unique_ptr<PortalHotKeys> PortalHotKeys::connect(OnAction onAction, Post post) {
    std::optional<BusConnection> bus = BusConnection::open(BusKind::session);
    if (!bus) {
        return nullptr;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::uint32_t version = 0;
    // The version is read only to learn whether the portal offers GlobalShortcuts at all; its
    // value is not used.
    const int r = sd_bus_get_property_trivial(bus->get(), portalName, portalPath, shortcutsInterface,
                                              "version", &error, 'u', &version);
    sd_bus_error_free(&error);
    if (r < 0) {
        return nullptr;
    }
    std::unique_ptr<PortalHotKeys> keys(
        new PortalHotKeys(std::move(*bus), std::move(onAction), std::move(post)));
    // An empty sender_ means no request or session path can be formed, so the portal could never
    // be answered.
    if (keys->sender_.empty() || !keys->subscribeToActivations()) {
        return nullptr;
    }
    keys->drainQueued();
    return keys;
}

PortalHotKeys::PortalHotKeys(BusConnection bus, OnAction onAction, Post post)
    : bus_(std::move(bus)), onAction_(std::move(onAction)), post_(std::move(post)) {
    // The portal names request and session objects after the caller: ":1.42" becomes "1_42".
    const char *unique = nullptr;
    if (sd_bus_get_unique_name(bus_.get(), &unique) >= 0 && unique != nullptr && unique[0] == ':') {
        sender_ = unique + 1;
        for (char &c : sender_) {
            c = c == '.' ? '_' : c;
        }
    }
}

// The activation subscription lives as long as the object; the other two slots may already be
// null.
PortalHotKeys::~PortalHotKeys() {
    // Closing the connection ends the session and with it the shortcuts.
    sd_bus_slot_unref(activatedSlot_);
    sd_bus_slot_unref(responseSlot_);
    sd_bus_slot_unref(callSlot_);
}

bool PortalHotKeys::subscribeToActivations() {
    return sd_bus_match_signal(bus_.get(), &activatedSlot_, portalName, portalPath, shortcutsInterface,
                               "Activated", &PortalHotKeys::activatedThunk, this) >= 0;
}

void PortalHotKeys::registerKeys() {
    if (stage_ != Stage::idle) {
        return;
    }
    // nextToken_ keeps every handle token unique across attempts. With nextToken_ at 0 this yields
    // "pelimor0" and "pelimor_session1".
    const std::string token = "pelimor" + std::to_string(nextToken_++);
    const std::string sessionToken = "pelimor_session" + std::to_string(nextToken_++);
    // This is the path the portal is expected to give the session, for example
    // "/org/freedesktop/portal/desktop/session/1_42/pelimor_session1"; a session handle in the
    // Response replaces it.
    sessionPath_ = std::string(portalPath) + "/session/" + sender_ + "/" + sessionToken;
    // The stage is set before sending, so a Response handled in any later processing is already
    // matched to CreateSession.
    stage_ = Stage::creatingSession;
    if (!sendRequest(token, "CreateSession", "a{sv}", 2, "handle_token", "s", token.c_str(),
                     "session_handle_token", "s", sessionToken.c_str())) {
        // Back to idle, so that a later registerKeys may try again.
        reset();
    }
}

void PortalHotKeys::unregisterKeys() {
    if (stage_ == Stage::idle) {
        return;
    }
    // Whatever is under way is dropped: no answer to it is listened to any more.
    sd_bus_call_method_async(bus_.get(), nullptr, portalName, sessionPath_.c_str(),
                             "org.freedesktop.portal.Session", "Close", nullptr, nullptr, "");
    reset();
}

void PortalHotKeys::reset() {
    // sd_bus_slot_unref returns null, which clears each pointer as it drops the slot.
    // activatedSlot_ stays, so activations remain subscribed for later attempts.
    responseSlot_ = sd_bus_slot_unref(responseSlot_);
    callSlot_ = sd_bus_slot_unref(callSlot_);
    stage_ = Stage::idle;
    sessionPath_.clear();
    registered_.clear();
}

bool PortalHotKeys::sendRequest(const std::string &token, const char *member, const char *types, ...) {
    // The answer may come before the call's own reply, so the request object is listened to first,
    // under the name the portal gives it. The bus handles our messages in order, so the rule is in
    // place before the portal sees the call, without waiting for the bus to confirm it.
    const std::string requestPath = std::string(portalPath) + "/request/" + sender_ + "/" + token;
    // Only the latest request's Response and reply are listened to; slots from an earlier step are
    // dropped first.
    responseSlot_ = sd_bus_slot_unref(responseSlot_);
    callSlot_ = sd_bus_slot_unref(callSlot_);
    if (sd_bus_match_signal_async(bus_.get(), &responseSlot_, portalName, requestPath.c_str(),
                                  "org.freedesktop.portal.Request", "Response", &PortalHotKeys::responseThunk,
                                  nullptr, this) < 0) {
        return false;
    }
    sd_bus_message *raw = nullptr;
    if (sd_bus_message_new_method_call(bus_.get(), &raw, portalName, portalPath, shortcutsInterface, member) <
        0) {
        return false;
    }
    BusMessage call(raw);
    va_list arguments;
    va_start(arguments, types);
    // The variadic arguments must follow `types` exactly, one value per basic type and one count
    // per array, or the append fails and false is returned.
    const int r = sd_bus_message_appendv(raw, types, arguments);
    va_end(arguments);
    // A usec of 0 gives sd-bus's default timeout. A reply with an error reaches onCallFailed
    // through replyThunk.
    return r >= 0 && sd_bus_call_async(bus_.get(), &callSlot_, raw, &PortalHotKeys::replyThunk, this, 0) >= 0;
}

void PortalHotKeys::onCallFailed() {
    // The portal refused the call outright (no such method, no access): nothing is registered.
    if (stage_ == Stage::binding) {
        // While binding, a session exists and must be closed. Before that, clearing the local
        // state is all there is to do.
        unregisterKeys();
    } else {
        reset();
    }
}

void PortalHotKeys::onResponse(sd_bus_message *message) {
    std::uint32_t response = 2;
    if (sd_bus_message_read(message, "u", &response) < 0 || response != 0) {
        // Cancelled by the user or failed: nothing is registered, and a later attempt starts anew.
        onCallFailed();
        return;
    }
    // A successful Response to CreateSession starts the binding step; its results carry the
    // session handle.
    if (stage_ == Stage::creatingSession) {
        // A text by the portal's documentation; some portals send an object path.
        const char *session = nullptr;
        char type = 0;
        if (enterResult(message, "session_handle") && sd_bus_message_peek_type(message, &type, nullptr) > 0 &&
            (type == 's' || type == 'o')) {
            sd_bus_message_read_basic(message, type, &session);
        }
        // When the handle is missing or empty, the path predicted in registerKeys is kept.
        if (session != nullptr && *session != '\0') {
            sessionPath_ = session;
        }
        stage_ = Stage::binding;
        const std::string token = "pelimor" + std::to_string(nextToken_++);
        const std::vector<Binding> &table = bindings();
        // The arguments are the session path, then an array of two (id, dict) rows, each dict
        // holding description and preferred_trigger. Next come the parent window (an empty string)
        // and options with handle_token. Only table[0] and table[1] are sent, so a third row in
        // bindings() would need this call to grow.
        if (!sendRequest(token, "BindShortcuts", "oa(sa{sv})sa{sv}", sessionPath_.c_str(), 2, table[0].id, 2,
                         "description", "s", table[0].description, "preferred_trigger", "s", table[0].trigger,
                         table[1].id, 2, "description", "s", table[1].description, "preferred_trigger", "s",
                         table[1].trigger, "", 1, "handle_token", "s", token.c_str())) {
            unregisterKeys();
        }
        return;
    }
    // Responses in any other stage, such as one still in flight after the dialog's session was
    // closed, are ignored.
    if (stage_ != Stage::binding) {
        return;
    }
    std::vector<std::string> bound;
    // A malformed row ends the loop, and the ids read before it still count.
    if (enterResult(message, "shortcuts") && sd_bus_message_enter_container(message, 'a', "(sa{sv})") > 0) {
        while (sd_bus_message_enter_container(message, 'r', "sa{sv}") > 0) {
            const char *id = nullptr;
            if (sd_bus_message_read(message, "s", &id) < 0 || sd_bus_message_skip(message, "a{sv}") < 0 ||
                sd_bus_message_exit_container(message) < 0) {
                break;
            }
            bound.emplace_back(id);
        }
    }
    // registered_ keeps table order and holds only ids the portal returned. If the portal returns
    // just "toggle-agent", registered_ becomes {toggleAgent}; ids not in the table are ignored.
    registered_.clear();
    for (const Binding &binding : bindings()) {
        if (std::find(bound.begin(), bound.end(), binding.id) != bound.end()) {
            registered_.push_back(binding.action);
        }
    }
    // Registration is complete: no further answer is expected, so both request slots are released.
    responseSlot_ = sd_bus_slot_unref(responseSlot_);
    callSlot_ = sd_bus_slot_unref(callSlot_);
    stage_ = Stage::bound;
}

void PortalHotKeys::onActivated(sd_bus_message *message) {
    const char *session = nullptr;
    const char *id = nullptr;
    // Signals from other sessions or arriving outside the bound stage are dropped, as are ids the
    // portal did not bind.
    if (stage_ != Stage::bound || sd_bus_message_read(message, "os", &session, &id) < 0 ||
        sessionPath_ != session) {
        return;
    }
    for (const Binding &binding : bindings()) {
        if (std::strcmp(binding.id, id) == 0 &&
            std::find(registered_.begin(), registered_.end(), binding.action) != registered_.end()) {
            // The closure holds its own copy of the callback, so the queued work does not read
            // onAction_ when it runs on the owner's thread.
            post_([onAction = onAction_, action = binding.action] { onAction(action); });
            return;
        }
    }
}

int PortalHotKeys::responseThunk(sd_bus_message *message, void *userdata, sd_bus_error *) {
    static_cast<PortalHotKeys *>(userdata)->onResponse(message);
    return 0;
}

int PortalHotKeys::replyThunk(sd_bus_message *message, void *userdata, sd_bus_error *) {
    auto *self = static_cast<PortalHotKeys *>(userdata);
    // Only an error reply matters: a successful reply carries just the request handle, and the
    // actual result arrives as Response.
    if (sd_bus_message_is_method_error(message, nullptr)) {
        self->onCallFailed();
    }
    return 0;
}

int PortalHotKeys::activatedThunk(sd_bus_message *message, void *userdata, sd_bus_error *) {
    static_cast<PortalHotKeys *>(userdata)->onActivated(message);
    return 0;
}

std::vector<HotKeys::Action> PortalHotKeys::registered() const {
    return registered_;
}

int PortalHotKeys::fd() const {
    return sd_bus_get_fd(bus_.get());
}

bool PortalHotKeys::process() {
    // The result tells the owner whether the connection still works, following the contract of
    // process().
    return bus_.processPending();
}

void PortalHotKeys::drainQueued() {
    // Handles what the blocking calls in connect read ahead into the connection's queue; a
    // readable-descriptor watch would not show those messages.
    bus_.processPending();
}

} // namespace pelimor::platform
