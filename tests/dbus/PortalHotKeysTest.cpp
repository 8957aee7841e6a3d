/*
 * Drives PortalHotKeys against a mock global-shortcuts portal on a private session bus.
 * startPortal installs CreateSession and BindShortcuts handlers that answer at once through
 * Request Response signals. setUpPortal tells the mock the caller's name, which ids to bind and
 * the response code, and activate emits Activated signals as if the user pressed a key.
 * completeRegistration and settle pump the hot keys' fd through process() until the portal's
 * answers are read, while callCount, sessions and closed read back what the portal saw.
 */
#include "platform/hotkeys/PortalHotKeys.h"
#include "tests/support/OwnerQueue.h"
#include "tests/support/PrivateBus.h"

#include <chrono>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdexcept>
#include <string_view>

using namespace pelimor::platform;
using pelimor::testing::PrivateBus;
using pelimor::testing::ScopedEnvironment;
using Action = HotKeys::Action;

namespace {

using namespace std::chrono_literals;

constexpr const char *portalName = "org.freedesktop.portal.Desktop";
constexpr const char *portalPath = "/org/freedesktop/portal/desktop";
constexpr const char *shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";

/// A portal that answers each request at once, as one does whose user already confirmed the keys:
/// it binds the shortcut ids in `self.bind` with the response code `self.response` (0 success,
/// 1 cancelled by the user), and records every session it made in `self.sessions`.
void startPortal(PrivateBus &bus) {
    bus.startMock(portalName, portalPath, shortcutsInterface);
    BusConnection connection = bus.connect();
    // The interface's version property is added before any handler; a failure aborts setup with
    // the mock's error text.
    if (!connection.call(portalName, portalPath, "org.freedesktop.DBus.Mock", "AddProperty", "ssv",
                         shortcutsInterface, "version", "u", std::uint32_t{1})) {
        throw std::runtime_error("AddProperty failed: " + connection.lastError());
    }
    // The portal names its objects after the caller, which the mock cannot see; the test tells it.
    bus.addMethod(portalName, portalPath, "org.example.Test", "Setup", "sasu", "",
                  "self.client = args[0][1:].replace('.', '_')\n"
                  "self.bind = list(args[1])\n"
                  "self.response = args[2]\n"
                  "self.sessions = getattr(self, 'sessions', [])\n");
    bus.addMethod(portalName, portalPath, "org.example.Test", "Sessions", "", "as", "ret = self.sessions");
    // Builds the request and session paths from the caller's tokens and records the session. It
    // creates both objects, giving the session a Close method so closed() can see the call, then
    // emits Response 0 with session_handle before returning the request path.
    bus.addMethod(portalName, portalPath, shortcutsInterface, "CreateSession", "a{sv}", "o",
                  "import dbus\n"
                  "base = '/org/freedesktop/portal/desktop/'\n"
                  "request = base + 'request/' + self.client + '/' + args[0]['handle_token']\n"
                  "session = base + 'session/' + self.client + '/' + args[0]['session_handle_token']\n"
                  "self.sessions.append(session)\n"
                  "self.AddObject(request, 'org.freedesktop.portal.Request', {}, [])\n"
                  "self.AddObject(session, 'org.freedesktop.portal.Session', {}, [('Close', '', '', '')])\n"
                  "objects[request].EmitSignal('org.freedesktop.portal.Request', 'Response', 'ua{sv}',\n"
                  "    [dbus.UInt32(0), {'session_handle': dbus.String(session, variant_level=1)}])\n"
                  "ret = dbus.ObjectPath(request)\n");
    // args[3] is the options dict holding handle_token. Only ids listed in self.bind are returned,
    // each with its description and preferred trigger. A nonzero response sends an empty results
    // dict.
    bus.addMethod(portalName, portalPath, shortcutsInterface, "BindShortcuts", "oa(sa{sv})sa{sv}", "o",
                  "import dbus\n"
                  "request = '/org/freedesktop/portal/desktop/request/' + self.client + '/' + "
                  "args[3]['handle_token']\n"
                  "self.AddObject(request, 'org.freedesktop.portal.Request', {}, [])\n"
                  "bound = []\n"
                  "for (i, d) in args[1]:\n"
                  "    if i in self.bind:\n"
                  "        bound.append((i, {'description': d['description'],\n"
                  "                          'trigger_description': d['preferred_trigger']}))\n"
                  "results = {'shortcuts': dbus.Array(bound, signature='(sa{sv})', variant_level=1)}\n"
                  "objects[request].EmitSignal('org.freedesktop.portal.Request', 'Response', 'ua{sv}',\n"
                  "    [dbus.UInt32(self.response), results if self.response == 0 else {}])\n"
                  "ret = dbus.ObjectPath(request)\n");
}

void setUpPortal(PrivateBus &bus, const std::vector<const char *> &bind, std::uint32_t response = 0) {
    // Passed to Setup as the caller name the mock builds its request and session paths from.
    const std::string client = bus.connectionUnderTest();
    BusConnection connection = bus.connect();
    sd_bus_message *raw = nullptr;
    // Built by hand so the bind ids can be appended one at a time inside an 'as' container.
    sd_bus_message_new_method_call(connection.get(), &raw, portalName, portalPath, "org.example.Test",
                                   "Setup");
    BusMessage call(raw);
    sd_bus_message_append(raw, "s", client.c_str());
    sd_bus_message_open_container(raw, 'a', "s");
    for (const char *id : bind) {
        sd_bus_message_append(raw, "s", id);
    }
    sd_bus_message_close_container(raw);
    sd_bus_message_append(raw, "u", response);
    // Timeout of five seconds in microseconds; any failure throws.
    if (sd_bus_call(connection.get(), raw, 5'000'000, nullptr, nullptr) < 0) {
        throw std::runtime_error("Setup failed");
    }
}

/// The sessions the portal made, oldest first.
std::vector<std::string> sessions(PrivateBus &bus) {
    BusConnection connection = bus.connect();
    BusMessage reply = connection.call(portalName, portalPath, "org.example.Test", "Sessions");
    std::vector<std::string> made;
    const char *session = nullptr;
    sd_bus_message_enter_container(reply.get(), 'a', "s");
    // Reading returns 0 at the end of the array, ending the loop.
    while (sd_bus_message_read(reply.get(), "s", &session) > 0) {
        made.emplace_back(session);
    }
    return made;
}

/// Whether the session object got a Close call.
bool closed(PrivateBus &bus, const std::string &session) {
    BusConnection connection = bus.connect();
    // Each session object keeps its own call log, and Close is the only method the mock gave it.
    // One record in that log therefore means Close was called.
    BusMessage calls = connection.call(portalName, session.c_str(), "org.freedesktop.DBus.Mock", "GetCalls");
    return calls && sd_bus_message_enter_container(calls.get(), 'a', "(tsav)") > 0 &&
           sd_bus_message_skip(calls.get(), "(tsav)") > 0;
}

/// Has the portal report that the user pressed shortcut `id` of `session`.
void activate(PrivateBus &bus, const std::string &session, const char *id) {
    BusConnection connection = bus.connect();
    // Activated takes the session path, the shortcut id, a timestamp of 0 and an empty options
    // dict, passed as four variants.
    if (!connection.call(portalName, portalPath, "org.freedesktop.DBus.Mock", "EmitSignal", "sssav",
                         shortcutsInterface, "Activated", "osta{sv}", 4, "o", session.c_str(), "s", id, "t",
                         std::uint64_t{0}, "a{sv}", 0)) {
        throw std::runtime_error("EmitSignal failed: " + connection.lastError());
    }
}

// onAction only appends to actions, while the base's queue decides when a posted action runs. This
// lets tests tell a queued action from one that ran.
struct Owner : pelimor::testing::OwnerQueue {
    std::vector<Action> actions;

    HotKeys::OnAction onAction() {
        return [this](Action action) { actions.push_back(action); };
    }
};

bool settle(PrivateBus &bus, HotKeys &keys) {
    return bus.settle(keys.fd(), [&] { return keys.process(); });
}

// Counts the portal object's recorded calls to method, walking the same a(tsav) layout as GetCalls
// elsewhere.
std::size_t callCount(PrivateBus &bus, const char *method) {
    BusConnection connection = bus.connect();
    BusMessage calls = connection.call(portalName, portalPath, "org.freedesktop.DBus.Mock", "GetCalls");
    std::size_t count = 0;
    sd_bus_message *m = calls.get();
    sd_bus_message_enter_container(m, 'a', "(tsav)");
    while (sd_bus_message_enter_container(m, 'r', "tsav") > 0) {
        std::uint64_t time = 0;
        const char *name = nullptr;
        sd_bus_message_read(m, "ts", &time, &name);
        count += std::string_view(name) == method ? 1 : 0;
        sd_bus_message_skip(m, "av");
        sd_bus_message_exit_container(m);
    }
    return count;
}

/// Drives the hot keys through a registration: until the portal has had the BindShortcuts call and
/// the hot keys have read its answer. The portal answers before it returns from the call, and the
/// bus passes on its messages in order, so once the test has seen the call, a settle brings in the
/// answer.
void completeRegistration(PrivateBus &bus, HotKeys &keys, std::size_t bindCalls = 1) {
    // Ten-second limit. Each pass waits up to 20 ms for the fd to become readable, then calls
    // process() whether or not it did, so the hot keys' own calls keep moving.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Progress is judged from the portal's side by counting BindShortcuts calls, so a second
    // registration passes 2.
    while (callCount(bus, "BindShortcuts") < bindCalls) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the hot keys did not ask the portal to bind");
        }
        pollfd readable{keys.fd(), POLLIN, 0};
        poll(&readable, 1, 20);
        keys.process();
    }
    // An ASSERT in this void helper returns from the helper only; the test goes on after a failure
    // here.
    ASSERT_TRUE(settle(bus, keys));
}

TEST(PortalHotKeysTest, RegisteringTwiceMakesOneSessionWhoseShortcutsReachTheOwner) {
    PrivateBus bus(BusKind::session);
    startPortal(bus);
    Owner owner;
    std::unique_ptr<PortalHotKeys> keys = PortalHotKeys::connect(owner.onAction(), owner.post());
    ASSERT_NE(keys, nullptr);
    setUpPortal(bus, {"toggle-manual", "toggle-agent"});

    keys->registerKeys();
    // Two calls before any answer must still make one session; the third, after registration,
    // makes none either, as the size check below shows.
    keys->registerKeys();
    EXPECT_TRUE(keys->registered().empty()) << "nothing counts as registered before the portal answers";
    completeRegistration(bus, *keys);
    // The ids "toggle-manual" and "toggle-agent" map to toggleManual and toggleAgent, listed in
    // that order.
    EXPECT_EQ(keys->registered(), (std::vector<Action>{Action::toggleManual, Action::toggleAgent}));
    keys->registerKeys();
    const std::vector<std::string> made = sessions(bus);
    ASSERT_EQ(made.size(), 1u);

    activate(bus, made[0], "toggle-manual");
    ASSERT_TRUE(settle(bus, *keys));
    // The signal yields one queued job but no action yet.
    ASSERT_EQ(owner.queue.size(), 1u);
    EXPECT_TRUE(owner.actions.empty()) << "the action runs from the owner's queue, never inside process()";
    owner.runQueued();
    activate(bus, made[0], "toggle-agent");
    // Another session's shortcut and an id we never asked for are not ours.
    activate(bus, "/org/freedesktop/portal/desktop/session/1_1/other", "toggle-manual");
    activate(bus, made[0], "toggle-everything");
    ASSERT_TRUE(settle(bus, *keys));
    owner.runQueued();
    // Only the two presses on this session with requested ids reach the owner; the foreign session
    // and the unknown id add nothing.
    EXPECT_EQ(owner.actions, (std::vector<Action>{Action::toggleManual, Action::toggleAgent}));
    // Three registerKeys calls, one CreateSession.
    EXPECT_EQ(callCount(bus, "CreateSession"), 1u);
}

TEST(PortalHotKeysTest, OnlyTheShortcutsThePortalBoundCount) {
    struct Case {
        const char *what;
        std::vector<const char *> bind;
        std::uint32_t response;
        std::vector<Action> registered;
    };
    // In the first case only toggle-agent is bound, so pressing toggle-manual queues nothing. In
    // the second, response 1 brings empty results, so nothing is registered and the press is
    // ignored too.
    const Case cases[] = {
        {"the user kept one", {"toggle-agent"}, 0, {Action::toggleAgent}},
        {"the user cancelled the dialog", {"toggle-manual", "toggle-agent"}, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own bus and portal, so sessions(bus).at(0) is that case's session.
        PrivateBus bus(BusKind::session);
        startPortal(bus);
        Owner owner;
        std::unique_ptr<PortalHotKeys> keys = PortalHotKeys::connect(owner.onAction(), owner.post());
        ASSERT_NE(keys, nullptr);
        setUpPortal(bus, c.bind, c.response);

        keys->registerKeys();
        completeRegistration(bus, *keys);
        EXPECT_EQ(keys->registered(), c.registered);
        activate(bus, sessions(bus).at(0), "toggle-manual");
        ASSERT_TRUE(settle(bus, *keys));
        EXPECT_TRUE(owner.queue.empty());
    }
}

TEST(PortalHotKeysTest, UnregisteringClosesTheSessionAndRegisteringStartsANewOne) {
    PrivateBus bus(BusKind::session);
    startPortal(bus);
    Owner owner;
    std::unique_ptr<PortalHotKeys> keys = PortalHotKeys::connect(owner.onAction(), owner.post());
    ASSERT_NE(keys, nullptr);
    setUpPortal(bus, {"toggle-manual", "toggle-agent"});
    keys->unregisterKeys(); // nothing registered yet: harmless

    keys->registerKeys();
    completeRegistration(bus, *keys);
    // Unregistering empties registered at once, and the old session's shortcut is ignored
    // afterwards.
    keys->unregisterKeys();
    EXPECT_TRUE(keys->registered().empty());
    const std::string first = sessions(bus).at(0);
    activate(bus, first, "toggle-manual");
    ASSERT_TRUE(settle(bus, *keys));
    EXPECT_TRUE(owner.queue.empty()) << "a closed session's shortcut";

    keys->registerKeys();
    // Waits for a second BindShortcuts call, since the count includes the first registration's.
    completeRegistration(bus, *keys, 2);
    EXPECT_EQ(keys->registered(), (std::vector<Action>{Action::toggleManual, Action::toggleAgent}));
    const std::vector<std::string> made = sessions(bus);
    ASSERT_EQ(made.size(), 2u);
    // The portal handles one caller's calls in order: it had the Close before the second binding.
    EXPECT_TRUE(closed(bus, first));
    // The new session is still open.
    EXPECT_FALSE(closed(bus, made[1]));
    activate(bus, made[1], "toggle-agent");
    ASSERT_TRUE(settle(bus, *keys));
    owner.runQueued();
    EXPECT_EQ(owner.actions, std::vector<Action>{Action::toggleAgent});
}

TEST(PortalHotKeysTest, NoPortalMeansNoPortalHotKeys) {
    Owner owner;
    {
        PrivateBus bus(BusKind::session);
        // A portal object offering only the Settings interface: connect returns nullptr, and
        // likewise below with a bus address that has no socket.
        bus.startMock(portalName, portalPath, "org.freedesktop.portal.Settings");
        EXPECT_EQ(PortalHotKeys::connect(owner.onAction(), owner.post()), nullptr)
            << "a portal without GlobalShortcuts";
    }
    ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelimor/bus");
    EXPECT_EQ(PortalHotKeys::connect(owner.onAction(), owner.post()), nullptr);
}

} // namespace
