#pragma once
// Which program's window sway gives the keyboard focus to, as sway's own interface tells it.
//
// A Wayland client learns only that the focus left its own windows, and Qt's Wayland plugin can
// lose that: a focus that comes and goes again while the application is busy is reported as come
// and never as gone. sway tells every program that asks, on the socket SWAYSOCK names (the i3
// protocol: "i3-ipc", a 32-bit length, a 32-bit type, then JSON), each time the focus moves to a
// window, with the process that owns it.
//
// The connection is a socket of its own, whose descriptor the owner's event loop waits on. Each
// call reads a bounded amount and returns, so that a compositor (or whatever answers on that socket)
// that sends without end never holds up the thread: what is left keeps the descriptor readable and
// the loop calls again. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelimor::platform {

/// The window a focus event names: the process that owns it (0 when sway knows none) and its
/// Wayland application id (empty for an X11 window).
struct FocusedWindow {
    std::int64_t pid = 0;
    std::string appId;
    bool operator==(const FocusedWindow &) const = default;
};

/// The window a "window" event's JSON body moved the focus to; none for any other change, or for a
/// body that is not such an event.
std::optional<FocusedWindow> focusedWindowFromEvent(std::string_view body);

class SwayWindowFocus {
public:
    using OnFocus = std::function<void(const FocusedWindow &)>;

    /// Connects to sway's socket at `socketPath` and asks for its window events; none when there is
    /// no such socket or it refuses. `onFocus` runs from `process()` each time the focus moves to a
    /// window.
    static std::unique_ptr<SwayWindowFocus> connect(const std::string &socketPath, OnFocus onFocus);

    ~SwayWindowFocus();
    SwayWindowFocus(const SwayWindowFocus &) = delete;
    SwayWindowFocus &operator=(const SwayWindowFocus &) = delete;

    /// The most one `process()` reads. A focus event is a few KiB; a burst of them is read over
    /// several turns of the owner's loop, each a few milliseconds at most.
    static constexpr std::size_t readBudget = 64U << 10U;
    /// The largest message taken. A window event describes one container, a few KiB even with a
    /// long title; anything this large is not a focus event, and waiting for the whole of it would
    /// only hold its bytes.
    static constexpr std::uint32_t largestMessage = 1U << 20U;

    /// The connection's descriptor, readable when messages wait.
    int fd() const { return fd_; }
    /// Reads at most `readBudget` bytes of what waits and reports each focus among the whole
    /// messages read so far, in the order sway sent them; false once the connection is gone, or sway
    /// sent what is not its protocol or a message larger than `largestMessage` (said in the system
    /// log). What it leaves unread keeps `fd()` readable.
    bool process();

private:
    SwayWindowFocus(int fd, OnFocus onFocus);

    int fd_;
    OnFocus onFocus_;
    /// Read and not yet a whole message: at most one message's header and `largestMessage` bytes,
    /// and one call's read.
    std::string pending_;
};

} // namespace pelimor::platform
