/*
 * Registers the shortcuts as passive key grabs on the root window and turns grabbed key presses
 * into queued actions. registerKeys reads the keyboard and modifier maps to find each letter's
 * keycode and the bits standing for Alt, Super and Num Lock. It then grabs every modifier state
 * from grabStates(), keeping a shortcut in grabs_ only when all its grabs succeed. shortcutMask_
 * and ignoredMask_ persist from that registration, so unregisterKeys releases the same states.
 * dispatch filters press and release events, suppressing auto-repeat through held_ or lastRelease_
 * depending on whether the server agreed to detectable repeat.
 */
#include "platform/hotkeys/X11HotKeys.h"

#include "platform/display/X11Screen.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <xcb/xcb.h>
// The XKB header names a field "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace pelimor::platform {
namespace {

constexpr std::uint32_t altL = 0xffe9, altR = 0xffea, superL = 0xffeb, superR = 0xffec, numLock = 0xff7f;

template <typename T> using Reply = XcbReply<T>;

/// The server's keyboard map: keysyms per keycode.
struct Keymap {
    // The reply holds all keysyms in one flat array, perKeycode per keycode, starting at
    // minKeycode; perKeycode stays 0 when the reply failed.
    std::uint8_t minKeycode = 0;
    int perKeycode = 0;
    Reply<xcb_get_keyboard_mapping_reply_t> reply;

    std::optional<std::uint8_t> keycodeOf(std::uint32_t keysym) const {
        if (!reply || perKeycode == 0) {
            return std::nullopt;
        }
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply.get());
        const int count = xcb_get_keyboard_mapping_keysyms_length(reply.get());
        for (int i = 0; i < count; ++i) {
            if (syms[i] == keysym) {
                // The index divided by the row width gives the keycode. With minKeycode 8 and
                // perKeycode 4, a match at i = 10 is keycode 8 + 2 = 10. The first match wins, in
                // any column.
                return static_cast<std::uint8_t>(minKeycode + i / perKeycode);
            }
        }
        return std::nullopt;
    }

    bool keycodeHas(std::uint8_t keycode, std::initializer_list<std::uint32_t> keysyms) const {
        if (!reply || perKeycode == 0 || keycode < minKeycode) {
            return false;
        }
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply.get());
        const int count = xcb_get_keyboard_mapping_keysyms_length(reply.get());
        // This is the keycode's row in the flat array, bounded below by count in case the reply is
        // short.
        const int first = (keycode - minKeycode) * perKeycode;
        for (int i = first; i < first + perKeycode && i < count; ++i) {
            for (std::uint32_t keysym : keysyms) {
                if (syms[i] == keysym) {
                    return true;
                }
            }
        }
        return false;
    }
};

Keymap readKeymap(xcb_connection_t *connection) {
    const xcb_setup_t *setup = xcb_get_setup(connection);
    Keymap map;
    map.minKeycode = setup->min_keycode;
    // Asks for every keycode from min to max in one request; for 8..255 that is a count of 248,
    // which fits the byte because min_keycode is at least 8.
    map.reply.reset(xcb_get_keyboard_mapping_reply(
        connection,
        xcb_get_keyboard_mapping(connection, setup->min_keycode,
                                 static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
        nullptr));
    if (map.reply) {
        map.perKeycode = map.reply->keysyms_per_keycode;
    }
    return map;
}

/// The modifier bit whose keys carry one of `keysyms`; 0 when none does.
std::uint16_t modifierMask(xcb_connection_t *connection, const Keymap &keymap,
                           std::initializer_list<std::uint32_t> keysyms) {
    Reply<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!modifiers) {
        return 0;
    }
    const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int perModifier = modifiers->keycodes_per_modifier;
    // The core protocol's eight modifiers in bit order are Shift, Lock, Control and Mod1 to Mod5.
    // The first modifier with a matching key wins; for example, Alt_L on Mod1 (index 3) gives 1 <<
    // 3 = 0x08.
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            // Unused slots in a modifier's row hold keycode 0.
            const xcb_keycode_t keycode = keycodes[modifier * perModifier + i];
            if (keycode != 0 && keymap.keycodeHas(keycode, keysyms)) {
                return static_cast<std::uint16_t>(1u << modifier);
            }
        }
    }
    return 0;
}

/// Asks the server to send a held key's repeats as presses alone, without the release before each
/// one; answers whether it agreed.
bool requestDetectableRepeat(xcb_connection_t *connection) {
    const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(connection, &xcb_xkb_id);
    if (xkb == nullptr || xkb->present == 0) {
        return false;
    }
    // XKB must accept UseExtension before its other requests are honoured.
    Reply<xcb_xkb_use_extension_reply_t> use(xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
        nullptr));
    if (!use || use->supported == 0) {
        return false;
    }
    Reply<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
        connection,
        xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
        nullptr));
    return flags && (flags->value & XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT) != 0;
}

} // namespace

std::unique_ptr<X11HotKeys> X11HotKeys::connect(OnAction onAction, Post post, const char *display) {
    const std::optional<X11Screen> screen = openX11Screen(display);
    if (!screen) {
        return nullptr;
    }
    xcb_connection_t *connection = screen->connection;
    // This is asked once per connection. Without it, dispatch recognises repeats by the timestamps
    // of release and press.
    const bool detectableRepeat = requestDetectableRepeat(connection);
    return std::unique_ptr<X11HotKeys>(
        new X11HotKeys(connection, screen->root, detectableRepeat, std::move(onAction), std::move(post)));
}

X11HotKeys::X11HotKeys(xcb_connection_t *connection, std::uint32_t root, bool detectableRepeat,
                       OnAction onAction, Post post)
    : connection_(connection), root_(root), onAction_(std::move(onAction)), post_(std::move(post)),
      detectableRepeat_(detectableRepeat) {}

X11HotKeys::~X11HotKeys() {
    // Closing the connection releases its grabs.
    xcb_disconnect(connection_);
}

std::vector<std::uint16_t> X11HotKeys::grabStates() const {
    std::vector<std::uint16_t> states;
    // Lock and Num Lock combined with the shortcut's bits make up to four states. With
    // shortcutMask_ 0x48 and ignoredMask_ 0x10 they are 0x48, 0x4A, 0x58 and 0x5A. A duplicate,
    // such as when there is no Num Lock bit, is skipped.
    for (std::uint16_t extra : {std::uint16_t{0}, std::uint16_t{XCB_MOD_MASK_LOCK}, ignoredMask_,
                                static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | ignoredMask_)}) {
        const std::uint16_t state = shortcutMask_ | extra;
        if (std::find(states.begin(), states.end(), state) == states.end()) {
            states.push_back(state);
        }
    }
    return states;
}

void X11HotKeys::registerKeys() {
    // A non-empty grabs_ means the shortcuts are already registered; a broken connection can grab
    // nothing.
    if (!grabs_.empty() || xcb_connection_has_error(connection_) != 0) {
        return;
    }
    // The maps are read at each registration, so that a keyboard layout changed since is followed.
    const Keymap keymap = readKeymap(connection_);
    std::uint16_t alt = modifierMask(connection_, keymap, {altL, altR});
    std::uint16_t super = modifierMask(connection_, keymap, {superL, superR});
    // When no key carries Alt or Super, Mod1 and Mod4 are assumed.
    alt = alt != 0 ? alt : std::uint16_t{XCB_MOD_MASK_1};
    super = super != 0 ? super : std::uint16_t{XCB_MOD_MASK_4};
    shortcutMask_ = alt | super;
    // This is 0 when no key is Num Lock, and then grabStates yields only two states.
    ignoredMask_ = modifierMask(connection_, keymap, {numLock});
    const std::vector<std::uint16_t> states = grabStates();

    for (const Binding &binding : bindings()) {
        const std::optional<std::uint8_t> keycode = keymap.keycodeOf(binding.keysym);
        if (!keycode) {
            continue; // a layout without the letter cannot offer the shortcut
        }
        std::vector<xcb_void_cookie_t> cookies;
        for (std::uint16_t state : states) {
            // owner_events is set, and both modes are asynchronous, so the server freezes neither
            // the keyboard nor the pointer while a grab is active.
            cookies.push_back(xcb_grab_key_checked(connection_, 1, root_, state, *keycode,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
        bool refused = false;
        // Every grab is sent before any is checked, so checking costs one round trip rather than
        // one per state.
        for (xcb_void_cookie_t cookie : cookies) {
            if (xcb_generic_error_t *error = xcb_request_check(connection_, cookie)) {
                refused = true;
                std::free(error);
            }
        }
        if (refused) {
            // Another client holds the combination: give back the states we did get.
            ungrab(*keycode, states);
            continue;
        }
        // A shortcut counts as registered only when all of its states were grabbed.
        grabs_.push_back({binding.action, *keycode});
    }
    xcb_flush(connection_);
    // Waiting for the replies may have read key events into the connection's queue, where a
    // readable descriptor would never show them.
    dispatchQueued();
}

void X11HotKeys::unregisterKeys() {
    const std::vector<std::uint16_t> states = grabStates();
    for (const Grab &grab : grabs_) {
        ungrab(grab.keycode, states);
    }
    grabs_.clear();
    // Clearing the repeat tracking stops a key still marked as held from swallowing the first
    // press after a later registration.
    held_.reset();
    lastRelease_.reset();
    // The server serves its clients in no set order: without waiting for it to take the ungrabs, a
    // key another client sends next could still be delivered to us, and lost.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    // Key events that arrived before the ungrabs took effect are handled here; with grabs_ now
    // empty none of them posts an action.
    dispatchQueued();
}

void X11HotKeys::ungrab(std::uint8_t keycode, const std::vector<std::uint16_t> &states) {
    for (std::uint16_t state : states) {
        xcb_ungrab_key(connection_, keycode, root_, state);
    }
}

std::vector<HotKeys::Action> X11HotKeys::registered() const {
    std::vector<Action> actions;
    for (const Grab &grab : grabs_) {
        actions.push_back(grab.action);
    }
    return actions;
}

int X11HotKeys::fd() const {
    return xcb_get_file_descriptor(connection_);
}

bool X11HotKeys::process() {
    // xcb_poll_for_event reads from the socket as well as the queue, so each readable notice is
    // fully drained.
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
        dispatch(event);
        std::free(event);
    }
    return xcb_connection_has_error(connection_) == 0;
}

void X11HotKeys::dispatchQueued() {
    // Unlike process(), this only takes events already read into the queue and never reads the
    // socket.
    while (xcb_generic_event_t *event = xcb_poll_for_queued_event(connection_)) {
        dispatch(event);
        std::free(event);
    }
}

void X11HotKeys::dispatch(const void *raw) {
    const auto *event = static_cast<const xcb_generic_event_t *>(raw);
    // The high bit marks an event sent by another client through SendEvent; masking it treats such
    // events like real key events.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
        return;
    }
    const auto *key = static_cast<const xcb_key_press_event_t *>(raw);
    if (type == XCB_KEY_RELEASE) {
        // Any release ends the repeat: the server repeats only the last key pressed, and stops when
        // a key goes up.
        held_.reset();
        // The release's keycode and time are kept, so a press carrying the same pair can be
        // recognised as a repeat when detectable repeat is off.
        lastRelease_ = std::pair{key->detail, key->time};
        return;
    }
    if (detectableRepeat_) {
        // A press of the key already marked as held, with no release in between, is a server
        // repeat.
        if (held_ == key->detail) {
            return; // auto-repeat of a held shortcut
        }
        held_ = key->detail;
    } else if (lastRelease_ && lastRelease_->first == key->detail && lastRelease_->second == key->time) {
        return; // auto-repeat of a held shortcut
    }
    // Every shortcut bit must be set, while extra bits such as Lock or Num Lock are allowed. With
    // shortcutMask_ 0x48, a state of 0x5A passes.
    if ((key->state & shortcutMask_) != shortcutMask_) {
        return;
    }
    for (const Grab &grab : grabs_) {
        if (grab.keycode == key->detail) {
            post_([onAction = onAction_, action = grab.action] { onAction(action); });
            return;
        }
    }
}

} // namespace pelimor::platform
