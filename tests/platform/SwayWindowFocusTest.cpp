// sway's word on where the keyboard focus goes: the window events of its interface's socket, read as
// they come, in whatever pieces the socket hands them over, and never more at a time than a turn of
// the event loop should take, however much or however long the other end sends.

#include "platform/desktop/SwayWindowFocus.h"
#include "platform/log/SystemLog.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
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
    void send(const std::string &bytes) {
        ASSERT_EQ(::write(client_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    /// Sends from `bytes` at `sent` as much as the socket takes now, without waiting; moves `sent` on.
    void sendWhatFits(const std::string &bytes, std::size_t &sent) {
        while (sent < bytes.size()) {
            const ssize_t n =
                ::send(client_, bytes.data() + sent, std::min<std::size_t>(bytes.size() - sent, 32768),
                       MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n <= 0) {
                ASSERT_TRUE(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) << errno;
                if (errno != EINTR) {
                    return;
                }
                continue;
            }
            sent += static_cast<std::size_t>(n);
        }
    }
    /// Sends `bytes`, waiting for room; false once the other end is gone.
    bool sendAll(const std::string &bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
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

/// The bytes waiting to be read on `fd`.
std::size_t waitingOn(int fd) {
    int waiting = 0;
    EXPECT_EQ(::ioctl(fd, FIONREAD, &waiting), 0);
    return static_cast<std::size_t>(waiting);
}

/// sway's event as the focus moves to the window of process `pid`.
std::string focusOn(long pid) {
    return message(windowEvent, R"({"change":"focus","container":{"pid":)" + std::to_string(pid) +
                                    R"(,"app_id":"foot","name":"foot","type":"con"}})");
}

/// The smallest of these events, so that a count of them bounds the bytes they came in.
const std::size_t smallestFocusEvent = focusOn(1).size();
/// The most focus events one call can report: those its read completes, and the one that the
/// read before had begun.
constexpr std::size_t mostEventsPerCall(std::size_t smallest) {
    return SwayWindowFocus::readBudget / smallest + 1;
}

/// Whether `focused` names the processes 1, 2, 3... in turn.
testing::AssertionResult inTurn(const std::vector<FocusedWindow> &focused) {
    for (std::size_t i = 0; i < focused.size(); ++i) {
        if (focused[i].pid != static_cast<std::int64_t>(i + 1)) {
            return testing::AssertionFailure() << "report " << i << " names " << focused[i].pid;
        }
    }
    return testing::AssertionSuccess();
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
    const auto focus =
        SwayWindowFocus::connect(sway.path(), [&](const FocusedWindow &w) { focused.push_back(w); });
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(sway.accept(), message(2, R"(["window"])"));

    const std::string stream =
        message(2, R"({"success":true})") +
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

TEST(SwayWindowFocus, WhatIsNotSwaysProtocolEndsTheConnectionAndSaysSo) {
    /// The header of a window event that says its body is `length` bytes long.
    const auto announcing = [](std::uint32_t length) {
        std::string header = "i3-ipc";
        const std::array<std::uint32_t, 2> words{length, windowEvent};
        header.append(reinterpret_cast<const char *>(words.data()), sizeof words);
        return header;
    };
    const struct {
        const char *name;
        std::string bytes;
        const char *said;
    } cases[] = {
        {"another magic", "i4-ipc" + message(windowEvent, "{}").substr(6), "not its protocol"},
        {"a length past any of sway's", announcing(0x7fffffffU), "a message of 2147483647 bytes"},
        // Its body need not come: the header says enough, and nothing of it is held.
        {"a message just larger than any focus event, begun",
         announcing(SwayWindowFocus::largestMessage + 1) + std::string(1000, ' '),
         "a message of 1048577 bytes"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setSystemLogCapture(true);
        clearCapturedSystemLog();
        FakeSway sway;
        std::vector<FocusedWindow> focused;
        const auto focus =
            SwayWindowFocus::connect(sway.path(), [&](const FocusedWindow &w) { focused.push_back(w); });
        ASSERT_NE(focus, nullptr);
        sway.accept();
        // What came before still counts.
        sway.send(focusOn(1) + c.bytes + focusOn(2));
        readable(*focus);
        EXPECT_FALSE(focus->process());
        EXPECT_EQ(focused, (std::vector<FocusedWindow>{{1, "foot"}}));
        const std::string log = capturedSystemLog();
        setSystemLogCapture(false);
        EXPECT_NE(log.find("Pelimor: sway's interface sent"), std::string::npos) << log;
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
        EXPECT_NE(log.find("its focus reports are no longer followed"), std::string::npos) << log;
    }
}

TEST(SwayWindowFocus, AFloodOfFocusEventsIsReadABoundedAmountAtATimeAndReportedWholeInOrder) {
    FakeSway sway;
    std::vector<FocusedWindow> focused;
    const auto focus =
        SwayWindowFocus::connect(sway.path(), [&](const FocusedWindow &w) { focused.push_back(w); });
    ASSERT_NE(focus, nullptr);
    sway.accept();
    // sway writes whatever its socket takes, and the events that do not fit it as soon as they do.
    constexpr long total = 20'000;
    std::string stream = message(2, R"({"success":true})");
    for (long pid = 1; pid <= total; ++pid) {
        stream += focusOn(pid);
    }
    std::size_t sent = 0;
    std::size_t mostWaiting = 0;
    int calls = 0;
    while (focused.size() < static_cast<std::size_t>(total) && calls < 10'000) {
        sway.sendWhatFits(stream, sent);
        readable(*focus);
        const std::size_t waiting = waitingOn(focus->fd());
        const std::size_t reportedBefore = focused.size();
        ASSERT_TRUE(focus->process());
        ++calls;
        mostWaiting = std::max(mostWaiting, waiting);
        const std::size_t read = waiting - waitingOn(focus->fd());
        ASSERT_LE(read, SwayWindowFocus::readBudget) << "call " << calls << " read all of " << waiting;
        ASSERT_LE(focused.size() - reportedBefore, mostEventsPerCall(smallestFocusEvent)) << "call " << calls;
    }
    EXPECT_GT(mostWaiting, SwayWindowFocus::readBudget) << "the socket never held more than one call reads";
    EXPECT_EQ(focused.size(), static_cast<std::size_t>(total));
    EXPECT_TRUE(inTurn(focused));
    EXPECT_EQ(waitingOn(focus->fd()), 0U);
}

TEST(SwayWindowFocus, AStreamWithoutEndStillLetsEachCallReturn) {
    FakeSway sway;
    std::atomic<bool> stop = false;
    std::atomic<long> sentEvents = 0;
    std::atomic<bool> writing = true;
    // Joined after the connection below has closed, which ends a send that waits for room.
    std::jthread sender;
    std::vector<FocusedWindow> focused;
    const auto focus =
        SwayWindowFocus::connect(sway.path(), [&](const FocusedWindow &w) { focused.push_back(w); });
    ASSERT_NE(focus, nullptr);
    sway.accept();
    // Focus events as fast as the socket takes them, until the test has seen enough; a few MiB at
    // most, so that a reader that waits for the end does come back, late.
    sender = std::jthread([&] {
        long pid = 0;
        std::size_t bytes = 0;
        while (!stop && bytes < (4U << 20U)) {
            std::string batch;
            for (int i = 0; i < 200; ++i) {
                batch += focusOn(++pid);
            }
            if (!sway.sendAll(batch)) {
                break;
            }
            bytes += batch.size();
            sentEvents = pid;
        }
        writing = false;
    });
    constexpr int calls = 16;
    for (int call = 1; call <= calls; ++call) {
        readable(*focus);
        const std::size_t reportedBefore = focused.size();
        EXPECT_TRUE(focus->process());
        EXPECT_LE(focused.size() - reportedBefore, mostEventsPerCall(smallestFocusEvent)) << "call " << call;
    }
    EXPECT_TRUE(writing) << "sway stopped before the calls were done: the stream was not without end";
    stop = true;
    // The rest, call by call, until sway has stopped and all it sent is read.
    while (writing || waitingOn(focus->fd()) > 0) {
        pollfd waiting{focus->fd(), POLLIN, 0};
        if (::poll(&waiting, 1, 100) == 1) {
            const std::size_t reportedBefore = focused.size();
            ASSERT_TRUE(focus->process());
            ASSERT_LE(focused.size() - reportedBefore, mostEventsPerCall(smallestFocusEvent));
        }
    }
    sender.join();
    EXPECT_EQ(focused.size(), static_cast<std::size_t>(sentEvents.load()));
    EXPECT_TRUE(inTurn(focused));
}

TEST(SwayWindowFocus, AWindowEventOfManyKiBStillCounts) {
    // A window whose title runs to hundreds of KiB (a terminal showing a long command line) is
    // still a window that can take the focus; its event comes over many calls.
    FakeSway sway;
    std::jthread sender;
    std::vector<FocusedWindow> focused;
    const auto focus =
        SwayWindowFocus::connect(sway.path(), [&](const FocusedWindow &w) { focused.push_back(w); });
    ASSERT_NE(focus, nullptr);
    sway.accept();
    const std::string title(600U << 10U, 'x');
    const std::string stream =
        message(windowEvent,
                R"({"change":"focus","container":{"pid":1,"app_id":"foot","name":")" + title + R"("}})") +
        focusOn(2);
    sender = std::jthread([&] { sway.sendAll(stream); });
    int calls = 0;
    while (focused.size() < 2 && calls < 1000) {
        readable(*focus);
        ASSERT_TRUE(focus->process());
        ++calls;
    }
    sender.join();
    EXPECT_EQ(focused, (std::vector<FocusedWindow>{{1, "foot"}, {2, "foot"}}));
    EXPECT_GE(static_cast<std::size_t>(calls), stream.size() / SwayWindowFocus::readBudget);
}

TEST(SwayWindowFocus, NoSocketNoWatch) {
    TempFolder folder;
    EXPECT_EQ(
        SwayWindowFocus::connect((folder.path() / "absent.sock").string(), [](const FocusedWindow &) {}),
        nullptr);
    EXPECT_EQ(SwayWindowFocus::connect("", [](const FocusedWindow &) {}), nullptr);
    EXPECT_EQ(SwayWindowFocus::connect(std::string(200, 'a'), [](const FocusedWindow &) {}), nullptr);
}

} // namespace
