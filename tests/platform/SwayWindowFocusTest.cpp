// sway's word on where the keyboard focus goes: the window events of its interface's socket, read as
// they come, in whatever pieces the socket hands them over.

#include "platform/desktop/SwayWindowFocus.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace pelimor::platform;
using pelimor::testing::TempFolder;

namespace {

/// One message of sway's protocol.
std::string message(std::uint32_t type, const std::string &body) {
    std::string bytes = "i3-ipc";
    const std::array<std::uint32_t, 2> header{static_cast<std::uint32_t>(body.size()), type};
    bytes.append(reinterpret_cast<const char *>(header.data()), sizeof header);
    return bytes + body;
}

constexpr std::uint32_t windowEvent = 0x80000003U;
constexpr std::uint32_t workspaceEvent = 0x80000000U;

/// A socket that answers as sway does, at a path in a folder of the test's.
class FakeSway {
public:
    FakeSway() : path_((folder_.path() / "sway-ipc.sock").string()) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path_.c_str(), path_.size());
        EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
    }
    ~FakeSway() {
        hangUp();
        ::close(listener_);
    }
    const std::string &path() const { return path_; }

    /// Takes the client's connection and reads its request, whole.
    std::string accept() {
        client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        std::string request;
        std::array<char, 256> buffer{};
        while (request.size() < 14 || request.size() < 14 + lengthOf(request)) {
            const ssize_t n = ::read(client_, buffer.data(), buffer.size());
            if (n <= 0) {
                break;
            }
            request.append(buffer.data(), static_cast<std::size_t>(n));
        }
        return request;
    }
    void send(const std::string &bytes) { ASSERT_EQ(::write(client_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void hangUp() {
        if (client_ >= 0) {
            ::close(client_);
            client_ = -1;
        }
    }

private:
    static std::uint32_t lengthOf(const std::string &request) {
        std::uint32_t length = 0;
        std::memcpy(&length, request.data() + 6, sizeof length);
        return length;
    }

    TempFolder folder_;
    std::string path_;
    int listener_ = -1;
    int client_ = -1;
};

/// Waits until the connection has something to read.
void readable(const SwayWindowFocus &focus) {
    pollfd waiting{focus.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 5000), 1);
}

TEST(SwayWindowFocus, FocusEventsAreTheOnlyWindowEventsThatCount) {
    const struct {
        const char *name;
        const char *body;
        std::optional<FocusedWindow> window;
    } cases[] = {
        {"a native window", R"({"change":"focus","container":{"pid":4242,"app_id":"foot","name":"foot"}})",
         FocusedWindow{4242, "foot"}},
        {"an X11 window", R"({"change":"focus","container":{"pid":77,"app_id":null,"window":6291459}})",
         FocusedWindow{77, ""}},
        {"a window sway knows no process of", R"({"change":"focus","container":{"app_id":"x"}})",
         FocusedWindow{0, "x"}},
        {"another change", R"({"change":"title","container":{"pid":4242}})", std::nullopt},
        {"no container", R"({"change":"focus"})", std::nullopt},
        {"a container that is not an object", R"({"change":"focus","container":[]})", std::nullopt},
        {"a pid that is not a number", R"({"change":"focus","container":{"pid":"4242"}})", FocusedWindow{}},
        {"not JSON", R"({"change":"focus",)", std::nullopt},
        {"not an object", R"(["focus"])", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(focusedWindowFromEvent(c.body), c.window);
    }
}

TEST(SwayWindowFocus, AsksForWindowEventsAndReportsEachFocusHoweverTheBytesArrive) {
    FakeSway sway;
    std::vector<FocusedWindow> focused;
    const auto focus = SwayWindowFocus::connect(sway.path(), [&](const FocusedWindow &w) { focused.push_back(w); });
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(sway.accept(), message(2, R"(["window"])"));

    const std::string stream = message(2, R"({"success":true})") +
                               message(windowEvent, R"({"change":"focus","container":{"pid":10,"app_id":"foot"}})") +
                               message(workspaceEvent, R"({"change":"focus","current":{"name":"2"}})") +
                               message(windowEvent, R"({"change":"new","container":{"pid":11}})") +
                               message(windowEvent, R"({"change":"focus","container":{"pid":12}})");
    // A byte at a time at first, the header of a message split from its body, then the rest at once.
    for (std::size_t i = 0; i < 20; ++i) {
        sway.send(stream.substr(i, 1));
        readable(*focus);
        EXPECT_TRUE(focus->process());
    }
    EXPECT_TRUE(focused.empty());
    sway.send(stream.substr(20));
    readable(*focus);
    EXPECT_TRUE(focus->process());
    EXPECT_EQ(focused, (std::vector<FocusedWindow>{{10, "foot"}, {12, ""}}));

    // What came just before sway went away still counts.
    sway.send(message(windowEvent, R"({"change":"focus","container":{"pid":13}})"));
    sway.hangUp();
    readable(*focus);
    EXPECT_FALSE(focus->process());
    EXPECT_EQ(focused.back(), (FocusedWindow{13, ""}));
}

TEST(SwayWindowFocus, WhatIsNotSwaysProtocolEndsTheConnection) {
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"another magic", "i4-ipc" + message(windowEvent, "{}").substr(6)},
        {"a length past any of sway's", message(windowEvent, "").substr(0, 6) + std::string("\xff\xff\xff\x7f", 4) +
                                            std::string("\x03\x00\x00\x80", 4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSway sway;
        int reports = 0;
        const auto focus = SwayWindowFocus::connect(sway.path(), [&](const FocusedWindow &) { ++reports; });
        ASSERT_NE(focus, nullptr);
        sway.accept();
        sway.send(c.bytes);
        readable(*focus);
        EXPECT_FALSE(focus->process());
        EXPECT_EQ(reports, 0);
    }
}

TEST(SwayWindowFocus, NoSocketNoWatch) {
    TempFolder folder;
    EXPECT_EQ(SwayWindowFocus::connect((folder.path() / "absent.sock").string(), [](const FocusedWindow &) {}), nullptr);
    EXPECT_EQ(SwayWindowFocus::connect("", [](const FocusedWindow &) {}), nullptr);
    EXPECT_EQ(SwayWindowFocus::connect(std::string(200, 'a'), [](const FocusedWindow &) {}), nullptr);
}

} // namespace
