/*
 * Checks the X11 global shortcuts against a private X server, with the user's keyboard and the
 * focused application played by a second client. Desktop presses keys through XTest and counts the
 * key presses that reach its focused window. Owner is the OwnerQueue the hot keys post each action
 * to, and it records the actions only when the test calls runQueued. pumpUntil polls both
 * connections and calls process() until a condition holds. Each test builds its XServer before its
 * Desktop, which connects to the default display.
 */
#include "platform/hotkeys/X11HotKeys.h"
#include "tests/support/OwnerQueue.h"
#include "tests/x11/XServer.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <poll.h>
#include <stdexcept>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

using namespace pelimor::platform;
using pelimor::testing::XServer;
using Action = HotKeys::Action;

namespace {

using namespace std::chrono_literals;

// These are keysyms, not keycodes: keycode() finds the key for each one in the server's mapping,
// so the tests do not depend on the keyboard layout. Alt+Super with keyM toggles manual mode and
// with keyA toggles the agent.
constexpr std::uint32_t altL = 0xffe9, superL = 0xffeb, capsLock = 0xffe5, numLock = 0xff7f, keyM = 'm',
                        keyA = 'a';

/// Another client of the X server: the user's keyboard (XTest) and the focused application's window,
/// which records the keys that reach it.
class Desktop {
public:
    // Opening any display but the default one is not supported, and a failed connection throws
    // instead of leaving a dead client.
    Desktop() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_) != 0) {
            throw std::runtime_error("could not connect to the X server");
        }
        const xcb_setup_t *setup = xcb_get_setup(connection_);
        xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
        root_ = screen->root;
        window_ = xcb_generate_id(connection_);
        // Only key presses are selected on the window, so releases never queue up for received().
        const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        xcb_map_window(connection_, window_);
        // The window takes the input focus, so any key that no grab takes lands here and is
        // counted by received().
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);

        minKeycode_ = setup->min_keycode;
        // The mapping covers every keycode from min to max, with keysyms_per_keycode entries per
        // key. keycode() relies on that layout.
        keymap_ = xcb_get_keyboard_mapping_reply(
            connection_,
            xcb_get_keyboard_mapping(connection_, setup->min_keycode,
                                     static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
            nullptr);
        // This runs one round trip, so the window exists, is mapped and holds the focus before any
        // key is pressed.
        sync();
    }
    // xcb allocates the mapping reply with malloc, so it is released with free before the
    // connection closes.
    ~Desktop() {
        std::free(keymap_);
        xcb_disconnect(connection_);
    }

    // Entry i belongs to keycode min + i / keysyms_per_keycode. With a minimum of 8 and 2 keysyms
    // per key, entry 5 is keycode 10. The first key carrying the keysym in any column wins, and an
    // unmapped keysym throws.
    std::uint8_t keycode(std::uint32_t keysym) const {
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(keymap_);
        const int count = xcb_get_keyboard_mapping_keysyms_length(keymap_);
        for (int i = 0; i < count; ++i) {
            if (syms[i] == keysym) {
                return static_cast<std::uint8_t>(minKeycode_ + i / keymap_->keysyms_per_keycode);
            }
        }
        throw std::runtime_error("no key for keysym " + std::to_string(keysym));
    }

    /// Presses the keys in order and releases them in reverse, as a hand on the keyboard would;
    /// `times` times over without waiting between.
    void press(std::initializer_list<std::uint32_t> keysyms, int times = 1) {
        for (int i = 0; i < times; ++i) {
            for (std::uint32_t keysym : keysyms) {
                // Every fake event uses CurrentTime, so a burst of them can carry the same server
                // timestamp.
                xcb_test_fake_input(connection_, XCB_KEY_PRESS, keycode(keysym), XCB_CURRENT_TIME, XCB_NONE,
                                    0, 0, 0);
            }
            for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it) {
                xcb_test_fake_input(connection_, XCB_KEY_RELEASE, keycode(*it), XCB_CURRENT_TIME, XCB_NONE, 0,
                                    0, 0);
            }
        }
        // This returns only after the server has handled all the fake input. Whether the hot keys'
        // connection has read it yet is left to pumpUntil.
        sync();
    }

    /// Grabs Alt+Super and the letter the way another program holding the shortcut would.
    void grab(std::uint32_t keysym) {
        // The grab is on the root window and for exactly these two modifiers. It is taken before
        // X11HotKeys connects, which makes the same combination unavailable to it.
        xcb_grab_key(connection_, 1, root_, XCB_MOD_MASK_1 | XCB_MOD_MASK_4, keycode(keysym),
                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        sync();
    }

    // pumpUntil polls this so that a loop pass wakes when the desktop's own events arrive.
    int fd() const { return xcb_get_file_descriptor(connection_); }

    /// Reads the key presses that reached this client; answers how many were of `keysym`.
    int received(std::uint32_t keysym) {
        // This drains without blocking. pressed_ keeps accumulating, so each count is a total
        // since the Desktop was made and not since the last call.
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
            // The top bit of response_type marks an event sent by another client, so it is masked
            // off to match key presses however they came.
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
                pressed_.push_back(reinterpret_cast<xcb_key_press_event_t *>(event)->detail);
            }
            std::free(event);
        }
        // Presses are compared by keycode, so any keysym on the same key counts toward the same
        // total.
        return static_cast<int>(std::count(pressed_.begin(), pressed_.end(), keycode(keysym)));
    }

private:
    // The GetInputFocus reply comes back only after the server has processed every earlier request
    // on this connection, which makes this a barrier.
    void sync() {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t *connection_;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    std::uint8_t minKeycode_ = 0;
    xcb_get_keyboard_mapping_reply_t *keymap_ = nullptr;
    // These are the keycodes of every key press read so far, in arrival order.
    std::vector<std::uint8_t> pressed_;
};

/// The owner's side: a queue standing for its thread and the actions that ran from it.
struct Owner : pelimor::testing::OwnerQueue {
    // Actions are appended only when a queued call runs. This is how the tests tell posting an
    // action apart from running it.
    std::vector<Action> actions;

    HotKeys::OnAction onAction() {
        return [this](Action action) { actions.push_back(action); };
    }
};

/// Drives the hot keys and the desktop as their event loops would until `done` holds, within a
/// generous limit for a loaded machine.
bool pumpUntil(HotKeys &keys, Desktop &desktop, const std::function<bool()> &done) {
    // Ten seconds is the ceiling. On timeout the caller's ASSERT fails instead of the test
    // hanging.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // The poll result is ignored, because it only paces the loop at up to 50 ms per pass.
        // process() runs every pass whether or not the hot keys' descriptor is readable.
        pollfd fds[2] = {{keys.fd(), POLLIN, 0}, {desktop.fd(), POLLIN, 0}};
        poll(fds, 2, 50);
        EXPECT_TRUE(keys.process());
    }
    return true;
}

// Registering twice must not register twice: the list still holds one entry per shortcut.
TEST(X11HotKeysTest, AShortcutPressedAnywhereReachesTheOwnerOnce) {
    XServer server;
    Desktop desktop;
    Owner owner;
    std::unique_ptr<X11HotKeys> keys = X11HotKeys::connect(owner.onAction(), owner.post());
    ASSERT_NE(keys, nullptr);

    keys->registerKeys();
    keys->registerKeys();
    EXPECT_EQ(keys->registered(), (std::vector<Action>{Action::toggleManual, Action::toggleAgent}));

    // The press is queued to the owner instead of being run, so actions stays empty until
    // runQueued.
    desktop.press({altL, superL, keyM});
    ASSERT_TRUE(pumpUntil(*keys, desktop, [&] { return !owner.queue.empty(); }));
    EXPECT_TRUE(owner.actions.empty()) << "the action runs from the owner's queue, never inside process()";
    owner.runQueued();
    EXPECT_EQ(owner.actions, std::vector<Action>{Action::toggleManual});

    // The modifiers go down in the other order, and the shortcut still matches.
    desktop.press({superL, altL, keyA});
    ASSERT_TRUE(pumpUntil(*keys, desktop, [&] { return !owner.queue.empty(); }));
    owner.runQueued();
    EXPECT_EQ(owner.actions, (std::vector<Action>{Action::toggleManual, Action::toggleAgent}));

    // The letter alone, and with one of the two modifiers, belongs to the focused window. It is
    // also the proof that the shortcuts before did not reach it.
    desktop.press({keyM});
    desktop.press({altL, keyM});
    // Waiting for exactly 2 presses also proves the earlier Alt+Super+M never reached the window,
    // since that would have made the count 3.
    ASSERT_TRUE(pumpUntil(*keys, desktop, [&] { return desktop.received(keyM) == 2; }));
    // One more pass makes sure the two ordinary presses queued no action.
    keys->process();
    EXPECT_TRUE(owner.queue.empty());
}

TEST(X11HotKeysTest, AShortcutPressedAgainAtOnceTogglesAgain) {
    XServer server;
    Desktop desktop;
    Owner owner;
    std::unique_ptr<X11HotKeys> keys = X11HotKeys::connect(owner.onAction(), owner.post());
    ASSERT_NE(keys, nullptr);
    keys->registerKeys();

    // Sent in one go, the first release and the second press usually share the server's
    // millisecond: that must not make the second press look like a repeat of a held key.
    desktop.press({altL, superL, keyM}, 3);
    ASSERT_TRUE(pumpUntil(*keys, desktop, [&] { return owner.queue.size() == 3; }));
    owner.runQueued();
    EXPECT_EQ(owner.actions, std::vector<Action>(3, Action::toggleManual));
}

TEST(X11HotKeysTest, ShortcutsWorkWhileALockKeyIsOn) {
    XServer server;
    Desktop desktop;
    Owner owner;
    std::unique_ptr<X11HotKeys> keys = X11HotKeys::connect(owner.onAction(), owner.post());
    ASSERT_NE(keys, nullptr);
    keys->registerKeys();

    for (const std::uint32_t lock : {capsLock, numLock}) {
        SCOPED_TRACE(lock == capsLock ? "Caps Lock" : "Num Lock");
        // The first press turns the lock on and the later one turns it off. The shortcut between
        // the two must match despite the extra modifier the lock adds.
        desktop.press({lock}); // on
        desktop.press({altL, superL, keyM});
        ASSERT_TRUE(pumpUntil(*keys, desktop, [&] { return !owner.queue.empty(); }));
        owner.runQueued();
        desktop.press({lock}); // off again
    }
    // Both locks stay on together for the last shortcut, and they are left on when the test ends.
    desktop.press({capsLock});
    desktop.press({numLock});
    desktop.press({altL, superL, keyA});
    ASSERT_TRUE(pumpUntil(*keys, desktop, [&] { return !owner.queue.empty(); }));
    owner.runQueued();
    EXPECT_EQ(owner.actions,
              (std::vector<Action>{Action::toggleManual, Action::toggleManual, Action::toggleAgent}));
}

TEST(X11HotKeysTest, UnregisteredShortcutsReachTheFocusedWindowUntilRegisteredAgain) {
    XServer server;
    Desktop desktop;
    Owner owner;
    std::unique_ptr<X11HotKeys> keys = X11HotKeys::connect(owner.onAction(), owner.post());
    ASSERT_NE(keys, nullptr);
    // This unregisters before anything was registered, and then unregisters after a registration.
    // Both leave the registered list empty without failing.
    keys->unregisterKeys(); // nothing registered yet: harmless
    keys->registerKeys();
    keys->unregisterKeys();
    EXPECT_TRUE(keys->registered().empty());

    desktop.press({altL, superL, keyM});
    // While unregistered, the shortcut is an ordinary key for the focused window.
    ASSERT_TRUE(pumpUntil(*keys, desktop, [&] { return desktop.received(keyM) == 1; }));

    keys->registerKeys();
    EXPECT_EQ(keys->registered(), (std::vector<Action>{Action::toggleManual, Action::toggleAgent}));
    desktop.press({altL, superL, keyM});
    ASSERT_TRUE(pumpUntil(*keys, desktop, [&] { return !owner.queue.empty(); }));
    owner.runQueued();
    EXPECT_EQ(owner.actions, std::vector<Action>{Action::toggleManual});
    // After registering again, the press becomes an action and the window's count stays at the one
    // from before.
    EXPECT_EQ(desktop.received(keyM), 1);
}

TEST(X11HotKeysTest, AShortcutHeldByAnotherProgramIsSkipped) {
    XServer server;
    Desktop desktop;
    desktop.grab(keyA);
    Owner owner;
    std::unique_ptr<X11HotKeys> keys = X11HotKeys::connect(owner.onAction(), owner.post());
    ASSERT_NE(keys, nullptr);

    keys->registerKeys();
    // Only the shortcut another client already grabbed is missing from the list, and the other one
    // is still registered.
    EXPECT_EQ(keys->registered(), std::vector<Action>{Action::toggleManual}) << "the other one still works";

    desktop.press({altL, superL, keyA});
    // The grabbed combination is delivered to the grabbing Desktop, and no action is queued for
    // it.
    ASSERT_TRUE(pumpUntil(*keys, desktop, [&] { return desktop.received(keyA) == 1; }));
    desktop.press({altL, superL, keyM});
    ASSERT_TRUE(pumpUntil(*keys, desktop, [&] { return !owner.queue.empty(); }));
    owner.runQueued();
    EXPECT_EQ(owner.actions, std::vector<Action>{Action::toggleManual});
}

TEST(X11HotKeysTest, NoXServerNoHotKeys) {
    Owner owner;
    // Both an unreachable display and an empty name give a null result instead of throwing.
    EXPECT_EQ(X11HotKeys::connect(owner.onAction(), owner.post(), ":4093"), nullptr);
    EXPECT_EQ(X11HotKeys::connect(owner.onAction(), owner.post(), ""), nullptr);
}

} // namespace
