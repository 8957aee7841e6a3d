// The controller with the real sleep watcher, on a private system bus whose mock logind announces
// sleep and wake as logind does.

#include "PelimorApp/LogindSleepWatch.h"
#include "platform/dbus/LogindInhibitor.h"
#include "platform/dbus/LogindSleepObserver.h"
#include "tests/app/support/AppHarness.h"
#include "tests/support/PrivateBus.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

using namespace pelimor;
using namespace pelimor::testing;

namespace {

using namespace std::chrono_literals;
constexpr const char *logindName = "org.freedesktop.login1";

void prepareForSleep(PrivateBus &bus, bool sleeping) {
    platform::BusConnection connection = bus.connect();
    ASSERT_TRUE(connection.call(logindName, "/org/freedesktop/login1", "org.freedesktop.DBus.Mock",
                                "EmitSignal", "sssav", "org.freedesktop.login1.Manager", "PrepareForSleep",
                                "b", 1, "b", static_cast<int>(sleeping)))
        << connection.lastError();
}

/// Runs the Qt event loop (the watcher's socket, the posted work) until `done` holds; the peers
/// are real processes, so this waits for them, never for a fixed time.
bool spinUntil(AppHarness &h, const std::function<bool()> &done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        h.runPending();
    }
    return true;
}

} // namespace

TEST(LogindSleepWatch, TheSleepEntryIsWrittenUnderTheDelayLockWhichReturnsAfterWake) {
    PrivateBus bus(platform::BusKind::system);
    bus.startTemplate("logind", logindName);
    const auto delayLocks = [&] {
        platform::BusConnection connection = bus.connect();
        const auto inhibitors = platform::logindListInhibitors(connection);
        return inhibitors ? std::count_if(inhibitors->begin(), inhibitors->end(),
                                          [](const platform::LogindInhibitor &lock) {
                                              return lock.mode == "delay" && lock.what == "sleep" &&
                                                     lock.who == "Pelimor";
                                          })
                          : -1;
    };

    AppHarness h;
    h.services().observeSystemSleep = logindSleepObserving(h.services().queue);
    AppModel &model = h.start();
    EXPECT_EQ(delayLocks(), 1) << "held while the system is awake";

    // Each sleep or wake entry, with the delay locks listed at the moment it is written.
    std::vector<std::pair<std::string, long>> written;
    QObject::connect(&model, &AppModel::logEntriesChanged, [&] {
        const ActivityEntry &entry = model.logEntries().back();
        if (entry.kind == ActivityEntry::Kind::macSlept || entry.kind == ActivityEntry::Kind::macWoke) {
            written.emplace_back(entry.reason, delayLocks());
        }
    });

    prepareForSleep(bus, true);
    ASSERT_TRUE(spinUntil(h, [&] { return written.size() == 1; }));
    EXPECT_EQ(written[0], (std::pair<std::string, long>{"Normal sleep", 1})) << "the system waits for it";
    EXPECT_TRUE(spinUntil(h, [&] { return delayLocks() == 0; })) << "let go right after";

    const int passes = h.passes();
    prepareForSleep(bus, false);
    ASSERT_TRUE(spinUntil(h, [&] { return written.size() == 2; }));
    EXPECT_EQ(written[1].first, "The system woke");
    EXPECT_EQ(h.passes(), passes + 1) << "waking runs a pass";
    EXPECT_TRUE(spinUntil(h, [&] { return delayLocks() == 1; })) << "a new lock for the next sleep";
}
