#include "platform/desktop/SwayWindowFocus.h"

#include "platform/log/SystemLog.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelimor::platform {

namespace {

constexpr std::string_view magic = "i3-ipc";
constexpr std::size_t headerSize = magic.size() + 2 * sizeof(std::uint32_t);
constexpr std::uint32_t subscribeType = 2;
/// Events have the type's high bit set; 3 is a window's.
constexpr std::uint32_t windowEventType = 0x80000003U;

std::uint32_t wordAt(const std::string &bytes, std::size_t at) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    return word;
}

bool sendAll(int fd, const std::string &bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::optional<FocusedWindow> focusedWindowFromEvent(std::string_view body) {
    const nlohmann::json event = nlohmann::json::parse(body, nullptr, false);
    if (!event.is_object()) {
        return std::nullopt;
    }
    const auto change = event.find("change");
    const auto container = event.find("container");
    if (change == event.end() || *change != "focus" || container == event.end() || !container->is_object()) {
        return std::nullopt;
    }
    FocusedWindow window;
    if (const auto pid = container->find("pid"); pid != container->end() && pid->is_number_integer()) {
        window.pid = pid->get<std::int64_t>();
    }
    if (const auto appId = container->find("app_id"); appId != container->end() && appId->is_string()) {
        window.appId = appId->get<std::string>();
    }
    return window;
}

std::unique_ptr<SwayWindowFocus> SwayWindowFocus::connect(const std::string &socketPath, OnFocus onFocus) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) {
        return nullptr;
    }
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return nullptr;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return nullptr;
    }
    // The request is a few dozen bytes, which a fresh connection's buffer always takes whole; only
    // the replies and events are read without waiting.
    constexpr std::string_view events = R"(["window"])";
    std::string request(magic);
    const std::array<std::uint32_t, 2> header{static_cast<std::uint32_t>(events.size()), subscribeType};
    request.append(reinterpret_cast<const char *>(header.data()), sizeof header);
    request.append(events);
    if (!sendAll(fd, request) || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<SwayWindowFocus>(new SwayWindowFocus(fd, std::move(onFocus)));
}

SwayWindowFocus::SwayWindowFocus(int fd, OnFocus onFocus) : fd_(fd), onFocus_(std::move(onFocus)) {}

SwayWindowFocus::~SwayWindowFocus() {
    ::close(fd_);
}

bool SwayWindowFocus::process() {
    bool open = true;
    std::array<char, 16U << 10U> buffer{};
    std::size_t read = 0;
    while (read < readBudget) {
        const ssize_t n = ::recv(fd_, buffer.data(), std::min(buffer.size(), readBudget - read), 0);
        if (n > 0) {
            pending_.append(buffer.data(), static_cast<std::size_t>(n));
            read += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Gone (0) or failed, unless there is only nothing more to read now.
        open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        break;
    }
    // Every whole message that came is reported, even from a connection that has just closed. The
    // messages are taken from an offset and the buffer moved down once: taking each off the front
    // would move the rest again for every message.
    std::vector<FocusedWindow> focused;
    std::size_t at = 0;
    while (pending_.size() - at >= headerSize) {
        if (pending_.compare(at, magic.size(), magic) != 0) {
            systemLog("Pelimor: sway's interface sent what is not its protocol; its focus reports are no "
                      "longer followed");
            open = false;
            break;
        }
        const std::uint32_t length = wordAt(pending_, at + magic.size());
        const std::uint32_t type = wordAt(pending_, at + magic.size() + sizeof(std::uint32_t));
        if (length > largestMessage) {
            systemLog("Pelimor: sway's interface sent a message of " + std::to_string(length) +
                      " bytes, more than any window event holds; its focus reports are no longer followed");
            open = false;
            break;
        }
        if (pending_.size() - at < headerSize + length) {
            break;
        }
        if (type == windowEventType) {
            if (std::optional<FocusedWindow> window =
                    focusedWindowFromEvent(std::string_view(pending_).substr(at + headerSize, length))) {
                focused.push_back(std::move(*window));
            }
        }
        at += headerSize + length;
    }
    pending_.erase(0, at);
    if (pending_.capacity() > 2 * readBudget && pending_.size() <= readBudget) {
        // A large message's room is not kept for the connection's life.
        pending_.shrink_to_fit();
    }
    // Reported once the buffer is in order again, so that a report that runs the event loop and
    // brings this back in finds it so.
    for (const FocusedWindow &window : focused) {
        onFocus_(window);
    }
    return open;
}

} // namespace pelimor::platform
