#pragma once
// Global shortcuts through the desktop portal (org.freedesktop.portal.GlobalShortcuts on the
// session bus), which Wayland desktops offer in place of key grabs.
//
// Registering is a conversation: CreateSession, then BindShortcuts with the two shortcuts and their
// preferred keys; each answer comes later as the Response signal of a request object, and binding
// may wait for the user to confirm the keys in a dialog of the desktop. So `registered()` fills in
// only once the portal has answered, and holds the shortcuts the portal actually bound: one the
// user declined or the desktop refused is missing, and a cancelled dialog binds none. Unregistering
// closes the session, which removes its shortcuts.
//
// Everything arrives on the observer's own session-bus connection, driven by the owner's loop
// through `fd()` and `process()`.

#include "platform/dbus/BusConnection.h"
#include "platform/hotkeys/HotKeys.h"

#include <string>

namespace pelimor::platform {

class PortalHotKeys final : public HotKeys {
public:
    /// None when there is no session bus or the portal does not offer GlobalShortcuts.
    static std::unique_ptr<PortalHotKeys> connect(OnAction onAction, Post post);

    ~PortalHotKeys() override;
    PortalHotKeys(const PortalHotKeys &) = delete;
    PortalHotKeys &operator=(const PortalHotKeys &) = delete;

    void registerKeys() override;
    void unregisterKeys() override;
    std::vector<Action> registered() const override;
    int fd() const override;
    bool process() override;

private:
    enum class Stage { idle, creatingSession, binding, bound };

    PortalHotKeys(BusConnection bus, OnAction onAction, Post post);
    bool subscribeToActivations();
    /// Sends a request whose answer comes as the Response of a request object named by `token`;
    /// false when it could not be sent.
    bool sendRequest(const std::string &token, const char *member, const char *types, ...);
    void reset();
    void drainQueued();

    void onResponse(sd_bus_message *message);
    void onCallFailed();
    void onActivated(sd_bus_message *message);
    static int responseThunk(sd_bus_message *message, void *userdata, sd_bus_error *error);
    static int replyThunk(sd_bus_message *message, void *userdata, sd_bus_error *error);
    static int activatedThunk(sd_bus_message *message, void *userdata, sd_bus_error *error);

    BusConnection bus_;
    OnAction onAction_;
    Post post_;
    std::string sender_; ///< our unique name in the form the portal's object paths use
    Stage stage_ = Stage::idle;
    std::string sessionPath_;
    std::vector<Action> registered_;
    unsigned nextToken_ = 0;
    sd_bus_slot *activatedSlot_ = nullptr;
    sd_bus_slot *responseSlot_ = nullptr;
    sd_bus_slot *callSlot_ = nullptr;
};

} // namespace pelimor::platform
