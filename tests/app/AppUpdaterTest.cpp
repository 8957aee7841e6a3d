#include "PelimorApp/AppUpdater.h"
#include "PelimorApp/FeedFetching.h"

#include "platform/log/SystemLog.h"
#include "tests/support/DisplayFakes.h"
#include "tests/support/FeedSigning.h"
#include "tests/support/OtherUserProgram.h"
#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace pelimor;
using pelimor::testing::FeedSigner;
using pelimor::testing::ManualScheduler;
using pelimor::testing::OtherUserProgram;
using pelimor::testing::TempFolder;
using namespace pelimor::platform;

namespace {

// The updater needs an event loop for its network replies; the test program makes one on first use.
void ensureApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "app_tests";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        // The feed server is on this machine; a proxy from the environment must not stand between.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }
}

// A one-document HTTP server on the loopback interface: every GET gets `document` with `status`.
class FeedServer {
public:
    FeedServer() {
        if (!server_.listen(QHostAddress::LocalHost, 0)) {
            throw std::runtime_error("cannot listen");
        }
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/feed"; }

    std::string document;
    int status = 200;
    int requests = 0;
    /// Answers with the head and a single byte of the body, then says nothing more.
    bool trickle = false;
    /// Says the document is compressed with gzip and sends what is not.
    bool brokenCompression = false;

private:
    void answer(QTcpSocket *socket) {
        QByteArray &head = heads_[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n")) {
            return;
        }
        heads_.erase(socket);
        ++requests;
        if (trickle) {
            const std::string head =
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100000\r\n\r\n<";
            socket->write(head.data(), static_cast<qint64>(head.size()));
            return;
        }
        const std::string reply =
            "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Failed") +
            "\r\nContent-Type: text/plain\r\n" + (brokenCompression ? "Content-Encoding: gzip\r\n" : "") +
            "Content-Length: " + std::to_string(document.size()) + "\r\nConnection: close\r\n\r\n" + document;
        socket->write(reply.data(), static_cast<qint64>(reply.size()));
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    std::map<QTcpSocket *, QByteArray> heads_;
};

// An updater with every desktop service recorded, a clock that moves only when told, and a feed
// server of its own.
struct Harness {
    // First, so that the server's socket is made on the application's event loop.
    struct Application {
        Application() { ensureApplication(); }
    } application;

    FeedServer server;
    FeedSigner signer;
    ManualScheduler scheduler;
    TempFolder folder;

    std::vector<std::string> events; // "activate", "page <address>", "message <text>"
    bool focus = false;
    std::vector<std::optional<std::string>> pendingSeen; // the version at each change callback
    int finished = 0;
    std::filesystem::path fetchModule = PELIMOR_FETCH_MODULE;
    std::unique_ptr<AppUpdater> updater;

    /// Where the checker keeps its settings; in `folder` unless a test puts it elsewhere.
    std::filesystem::path settingsFile;
    std::string settingsPath() const {
        return settingsFile.empty() ? folder / "updates.conf" : settingsFile.string();
    }

    AppUpdater &make(std::string signingKey, std::string feedAddress, bool loopbackHTTP = true) {
        updater.reset();
        AppUpdater::Desktop desktop;
        desktop.activateApplication = [this] { events.push_back("activate"); };
        desktop.applicationHasFocus = [this] { return focus; };
        desktop.openPage = [this](const QUrl &page) {
            events.push_back("page " + page.toString().toStdString());
        };
        desktop.showMessage = [this](const std::string &text) { events.push_back("message " + text); };
        AppUpdater::Options options;
        options.runningVersion = "1.4.0";
        options.scheduler = &scheduler;
        options.settingsPath = QString::fromStdString(settingsPath());
        options.allowLoopbackHTTP = loopbackHTTP;
        options.fetchModule = fetchModule;
        updater = std::make_unique<AppUpdater>(std::move(signingKey), std::move(feedAddress),
                                               std::move(desktop), std::move(options));
        updater->setOnPendingUpdateChange([this] { pendingSeen.push_back(updater->pendingUpdateVersion()); });
        QObject::connect(updater.get(), &AppUpdater::checkFinished, [this] { ++finished; });
        return *updater;
    }

    AppUpdater &make() { return make(signer.publicKey(), server.url()); }

    /// Runs the event loop until `count` checks have finished in all; a guard ends a hung wait.
    bool waitForChecks(int count) {
        if (finished < count) {
            QEventLoop loop;
            QObject::connect(updater.get(), &AppUpdater::checkFinished, &loop, [&] {
                if (finished >= count) {
                    loop.quit();
                }
            });
            QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return finished >= count;
    }

    /// Moves the clock on and lets a check that this starts run to its end.
    void advance(TimeInterval seconds) {
        const int before = finished;
        scheduler.advance(seconds);
        if (updater->isChecking()) {
            EXPECT_TRUE(waitForChecks(before + 1));
        }
    }

    void serve(std::string_view version) { server.document = signer.document(FeedSigner::feed(version)); }
};

const std::vector<std::optional<std::string>> none;

} // namespace

TEST(AppUpdaterTest, SwitchesOffWithoutAUsableKeyAndFeed) {
    Harness h;
    const std::string key = h.signer.publicKey();
    const std::string feed = h.server.url();
    struct Case {
        const char *what;
        std::string key, feed;
        bool available;
    } cases[] = {
        {"neither", "", "", false},
        {"feed without key", "", feed, false},
        {"key without feed", key, "", false},
        {"placeholder key", "REPLACE_WITH_YOUR_PUBLIC_KEY", feed, false},
        {"bare placeholder without feed", "REPLACE", "", false},
        {"REPLACE later in the key", "abcREPLACE", feed, true},
        {"key and feed", key, feed, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        h.events.clear();
        h.pendingSeen.clear();
        std::filesystem::remove(h.settingsPath());

        AppUpdater &updater = h.make(c.key, c.feed);
        EXPECT_EQ(updater.isAvailable(), c.available);
        EXPECT_EQ(updater.automaticallyChecksForUpdates(), c.available);
        updater.setAutomaticallyChecksForUpdates(false);
        updater.setAutomaticallyChecksForUpdates(true);
        EXPECT_EQ(updater.automaticallyChecksForUpdates(), c.available);
        if (c.available) {
            continue;
        }
        updater.checkForUpdates();
        h.scheduler.advance(3 * 24 * 3600);
        EXPECT_FALSE(updater.isChecking());
        EXPECT_EQ(h.events, std::vector<std::string>{"activate"});
        EXPECT_EQ(h.pendingSeen, none);
        EXPECT_EQ(h.scheduler.pendingCount(), 0u);
        EXPECT_FALSE(std::filesystem::exists(h.settingsPath()));
    }
    EXPECT_EQ(h.server.requests, 0);
}

TEST(AppUpdaterTest, UserCheckShowsWhatTheFeedOffersAndNeverSetsThePendingVersion) {
    Harness h;
    const FeedSigner stranger;
    std::string tampered = h.signer.document(FeedSigner::feed("1.4.0"));
    tampered.replace(tampered.find("1.4.0"), 5, "1.9.0");
    const std::string page = "page https://example.org/pelimor/";
    struct Case {
        const char *what;
        std::string document;
        int status;
        std::string shown; // the event after the activation
    } cases[] = {
        {"newer", h.signer.document(FeedSigner::feed("1.5.0")), 200, page + "1.5.0"},
        {"newer by a two-digit number", h.signer.document(FeedSigner::feed("1.10")), 200, page + "1.10"},
        {"same", h.signer.document(FeedSigner::feed("1.4")), 200,
         "message Pelimor 1.4.0 is the newest version."},
        {"older", h.signer.document(FeedSigner::feed("1.3.9")), 200,
         "message Pelimor 1.4.0 is the newest version."},
        {"changed after signing", tampered, 200,
         "message Could not check for updates: the update feed's signature does not match."},
        {"signed by someone else", stranger.document(FeedSigner::feed("2.0")), 200,
         "message Could not check for updates: the update feed's signature does not match."},
        {"too large", std::string(100'000, 'x'), 200,
         "message Could not check for updates: the update feed is too large."},
    };
    platform::setSystemLogCapture(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        h.events.clear();
        h.pendingSeen.clear();
        h.finished = 0;
        h.server.document = c.document;
        h.server.status = c.status;
        AppUpdater &updater = h.make();

        updater.checkForUpdates();
        ASSERT_TRUE(h.waitForChecks(1));
        EXPECT_EQ(h.events, (std::vector<std::string>{"activate", c.shown}));
        for (const auto &seen : h.pendingSeen) {
            EXPECT_EQ(seen, std::nullopt);
        }
        EXPECT_EQ(updater.pendingUpdateVersion(), std::nullopt);
    }
    EXPECT_NE(platform::capturedSystemLog().find("Pelimor: update check failed: the update feed's signature"),
              std::string::npos);
    platform::setSystemLogCapture(false);
    platform::clearCapturedSystemLog();

    // A server error is reported, not taken for a feed.
    h.events.clear();
    h.finished = 0;
    h.server.status = 404;
    h.server.document = "not here";
    h.make().checkForUpdates();
    ASSERT_TRUE(h.waitForChecks(1));
    ASSERT_EQ(h.events.size(), 2u);
    EXPECT_TRUE(h.events[1].starts_with("message Could not check for updates: ")) << h.events[1];
}

TEST(AppUpdaterTest, RefusesFeedAddressesOtherThanHttps) {
    Harness h;
    struct Case {
        std::string address;
        bool loopbackHTTP;
    } cases[] = {
        {h.server.url(), false},
        {"http://example.org/feed", true},
        {"http://127.0.0.1.example.org/feed", true},
        {"http://127.0.0.256/feed", true},
        {"file:///etc/passwd", true},
        {"not an address", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        h.events.clear();
        AppUpdater &updater = h.make(h.signer.publicKey(), c.address, c.loopbackHTTP);
        EXPECT_TRUE(updater.isAvailable()) << "the address is judged when it is used";
        updater.checkForUpdates();
        EXPECT_FALSE(updater.isChecking());
        EXPECT_EQ(
            h.events,
            (std::vector<std::string>{
                "activate",
                "message Could not check for updates: the update feed address is not an https address."}));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(h.server.requests, 0);
}

// The fetch lives in a module loaded at the first check; the build tree keeps it where an installed
// program looks for it, and a check without it fails like any other, fetching nothing.
TEST(AppUpdaterTest, FetchModuleIsFoundBesideTheProgramAndAMissingOneFailsTheCheck) {
    const std::filesystem::path application =
        std::filesystem::path(PELIMOR_BINARY_DIR) / "Pelimor" / "pelimor";
    const std::filesystem::path found = installedFeedFetchModule(application);
    ASSERT_TRUE(std::filesystem::exists(found)) << found;
    EXPECT_TRUE(std::filesystem::equivalent(found, PELIMOR_FETCH_MODULE)) << found;
    EXPECT_EQ(installedFeedFetchModule("Pelimor/pelimor"), std::filesystem::path());

    Harness h;
    h.serve("1.5.0");
    struct Case {
        const char *what;
        std::filesystem::path module;
        std::string message;
    } cases[] = {
        {"missing", h.folder / "pelimor-update-fetch.so",
         "message Could not check for updates: the update fetch module could not be loaded: "},
        {"relative", "pelimor-update-fetch.so",
         "message Could not check for updates: the update fetch module has no place"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        h.events.clear();
        h.finished = 0;
        h.fetchModule = c.module;
        AppUpdater &updater = h.make();
        updater.checkForUpdates();
        EXPECT_FALSE(updater.isChecking());
        EXPECT_EQ(h.finished, 1);
        ASSERT_EQ(h.events.size(), 2u);
        EXPECT_TRUE(h.events[1].starts_with(c.message)) << h.events[1];
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(h.server.requests, 0);

    // With the module in its place the same check goes through.
    h.events.clear();
    h.finished = 0;
    h.fetchModule = PELIMOR_FETCH_MODULE;
    h.make().checkForUpdates();
    ASSERT_TRUE(h.waitForChecks(1));
    EXPECT_EQ(h.events, (std::vector<std::string>{"activate", "page https://example.org/pelimor/1.5.0"}));
}

TEST(AppUpdaterTest, ScheduledUpdateWaitsForTheUserUnlessTheApplicationHasFocus) {
    Harness h;
    h.serve("1.5.0");
    AppUpdater &updater = h.make();

    // Found while the user is elsewhere: it waits, named once.
    h.advance(60);
    EXPECT_EQ(h.pendingSeen, (std::vector<std::optional<std::string>>{"1.5.0"}));
    EXPECT_EQ(updater.pendingUpdateVersion(), "1.5.0");
    EXPECT_EQ(h.events, std::vector<std::string>{});

    // The user's own check shows the waiting update at once, without asking the server again.
    updater.checkForUpdates();
    EXPECT_FALSE(updater.isChecking());
    EXPECT_EQ(h.server.requests, 1);
    EXPECT_EQ(h.events, (std::vector<std::string>{"activate", "page https://example.org/pelimor/1.5.0"}));
    EXPECT_EQ(h.pendingSeen, (std::vector<std::optional<std::string>>{"1.5.0", std::nullopt}));

    // A day later, with the application in front: shown at once, nothing left pending.
    h.events.clear();
    h.pendingSeen.clear();
    h.focus = true;
    h.advance(24 * 3600);
    EXPECT_EQ(h.server.requests, 2);
    EXPECT_EQ(h.events, std::vector<std::string>{"page https://example.org/pelimor/1.5.0"});
    EXPECT_EQ(h.pendingSeen, (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST(AppUpdaterTest, LaterScheduledChecksEndOrKeepTheWait) {
    Harness h;
    h.serve("1.5.0");
    AppUpdater &updater = h.make();
    h.advance(60);
    ASSERT_EQ(updater.pendingUpdateVersion(), "1.5.0");

    // A failing check says nothing new: the update still waits and nobody is told.
    h.pendingSeen.clear();
    h.server.status = 500;
    h.advance(24 * 3600);
    EXPECT_EQ(h.server.requests, 2);
    EXPECT_EQ(updater.pendingUpdateVersion(), "1.5.0");
    EXPECT_EQ(h.pendingSeen, none);

    // Failed checks are tried again an hour later; the feed has withdrawn the update by then.
    h.server.status = 200;
    h.serve("1.4.0");
    h.advance(3600);
    EXPECT_EQ(h.server.requests, 3);
    EXPECT_EQ(updater.pendingUpdateVersion(), std::nullopt);
    EXPECT_EQ(h.pendingSeen, (std::vector<std::optional<std::string>>{std::nullopt}));

    // Every end of a check is announced, also when nothing was pending before.
    h.advance(24 * 3600);
    EXPECT_EQ(h.server.requests, 4);
    EXPECT_EQ(h.pendingSeen, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(h.events, std::vector<std::string>{}) << "scheduled checks show no messages";
}

TEST(AppUpdaterTest, UserCheckTakesOverAScheduledFetchUnderWay) {
    Harness h;
    h.serve("1.5.0");
    AppUpdater &updater = h.make();
    h.scheduler.advance(60);
    ASSERT_TRUE(updater.isChecking());
    updater.checkForUpdates();
    ASSERT_TRUE(h.waitForChecks(1));
    EXPECT_EQ(h.server.requests, 1);
    EXPECT_EQ(h.events, (std::vector<std::string>{"activate", "page https://example.org/pelimor/1.5.0"}));
    EXPECT_EQ(updater.pendingUpdateVersion(), std::nullopt);
    for (const auto &seen : h.pendingSeen) {
        EXPECT_EQ(seen, std::nullopt);
    }
}

// A feed that keeps the connection alive without finishing is given up at the fetch's deadline, and
// the next check runs.
TEST(AppUpdaterTest, AFetchThatNeverEndsIsGivenUpAtItsDeadline) {
    Harness h;
    h.server.trickle = true;
    AppUpdater &updater = h.make();
    updater.checkForUpdates();
    ASSERT_TRUE(updater.isChecking());
    // Let the request go out and the first byte come back.
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(h.server.requests, 1);
    h.scheduler.advance(59);
    EXPECT_TRUE(updater.isChecking());
    h.scheduler.advance(1);
    ASSERT_TRUE(h.waitForChecks(1));
    EXPECT_FALSE(updater.isChecking());
    ASSERT_FALSE(h.events.empty());
    EXPECT_EQ(h.events.back(),
              "message Could not check for updates: the update feed did not answer within a minute.");

    h.server.trickle = false;
    h.serve("1.5.0");
    updater.checkForUpdates();
    ASSERT_TRUE(h.waitForChecks(2));
    EXPECT_EQ(h.server.requests, 2);
    EXPECT_EQ(h.events.back(), "page https://example.org/pelimor/1.5.0");
}

TEST(AppUpdaterTest, AFailedFetchIsToldInWordsAUserCanActOn) {
    Harness h;
    std::uint16_t closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    const struct {
        const char *what;
        std::function<void(FeedServer &)> setUp;
        std::string feed;
        std::string told;
    } cases[] = {
        {"compression that is not", [](FeedServer &s) { s.brokenCompression = true; }, h.server.url(),
         "the update server's answer could not be read"},
        {"a server error", [](FeedServer &s) { s.status = 503; }, h.server.url(),
         "the update server answered 503 Failed"},
        {"nobody listening", [](FeedServer &) {}, "http://127.0.0.1:" + std::to_string(closedPort) + "/feed",
         "the update server refused the connection"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        h.events.clear();
        h.finished = 0;
        h.server.status = 200;
        h.server.brokenCompression = false;
        h.server.document = std::string(64, 'x');
        c.setUp(h.server);
        h.make(h.signer.publicKey(), c.feed).checkForUpdates();
        ASSERT_TRUE(h.waitForChecks(1));
        EXPECT_EQ(h.events, (std::vector<std::string>{
                                "activate", "message Could not check for updates: " + c.told + "."}));
    }
}

// The fetch module on its own, for what the updater's one-minute deadline would otherwise hide: a
// server that falls silent is given up after the transfer's own time-out, not reported as cancelled.
TEST(AppUpdaterTest, AFetchThatFallsSilentIsToldApartFromOneThatWasStopped) {
    Harness h;
    h.server.trickle = true;
    std::unique_ptr<FeedFetching> fetcher = loadFeedFetcher(PELIMOR_FETCH_MODULE);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "silent");
        std::optional<FeedFetching::Result> result;
        FeedFetching::Request request;
        request.url = QUrl(QString::fromStdString(h.server.url()));
        request.maxBytes = 1 << 20;
        request.transferTimeoutMilliseconds = stop ? 60'000 : 200;
        QEventLoop loop;
        fetcher->start(request, [&](FeedFetching::Result r) {
            result = std::move(r);
            loop.quit();
        });
        if (stop) {
            QTimer::singleShot(100, &loop, [&] { fetcher->abort(); });
        }
        QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->error,
                  stop ? "the check was stopped" : "the update server stopped sending the feed");
    }
}

TEST(AppUpdaterTest, AutomaticChecksFollowTheFlagAndTheLastCheckAcrossLaunches) {
    Harness h;
    h.serve("1.4.0");
    h.make();

    h.advance(59);
    EXPECT_EQ(h.server.requests, 0) << "nothing before the first look";
    h.advance(1);
    EXPECT_EQ(h.server.requests, 1);
    for (int hour = 1; hour < 24; ++hour) {
        h.advance(3600);
    }
    EXPECT_EQ(h.server.requests, 1) << "hourly looks find nothing due within the day";
    h.advance(3600);
    EXPECT_EQ(h.server.requests, 2);

    // Off: no more checks, and the next launch remembers it.
    h.updater->setAutomaticallyChecksForUpdates(false);
    h.advance(3 * 24 * 3600);
    EXPECT_EQ(h.server.requests, 2);
    EXPECT_FALSE(h.make().automaticallyChecksForUpdates());

    // On again in a later launch: the last check is long past, so the first look checks.
    h.updater->setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(h.make().automaticallyChecksForUpdates());
    h.advance(60);
    EXPECT_EQ(h.server.requests, 3);

    // A launch soon after that check waits for the day to pass.
    h.make();
    h.advance(12 * 3600);
    EXPECT_EQ(h.server.requests, 3);

    // A last check in the future means the clock was set back; checking beats waiting for it.
    QSettings(QString::fromStdString(h.settingsPath()), QSettings::IniFormat)
        .setValue("lastCheck", h.scheduler.now().secondsSince1970 + 10 * 24 * 3600);
    h.make();
    h.advance(60);
    EXPECT_EQ(h.server.requests, 4);
}

TEST(AppUpdaterTest, UnreadableSettingsAreReadAsEmptyAndNotWrittenOver) {
    Harness h;
    const std::string before = "[General\nautomaticallyChecksForUpdates=";
    TempFolder::write(h.settingsPath(), before);
    h.serve("1.4.0");
    AppUpdater &updater = h.make();
    EXPECT_TRUE(updater.automaticallyChecksForUpdates());
    updater.setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    updater.checkForUpdates();
    ASSERT_TRUE(h.waitForChecks(1));
    std::ifstream in(h.settingsPath());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
}

// The checker's settings file follows the rule of the application's own: in a shared sticky
// configuration folder, another user's link or file at its name is neither read (their "never check"
// and a last check just now would silence the checks) nor written through or over, and the system
// log names the file and why.
TEST(AppUpdaterTest, AnotherUsersFileOrLinkAtTheSettingsNameInASharedFolderIsNeitherReadNorWritten) {
    if (const auto reason = OtherUserProgram::unavailable()) {
        GTEST_SKIP() << *reason;
    }
    struct Case {
        const char *name;
        bool link;
        const char *refusal;
    };
    for (const Case &c : {Case{"a link of theirs", true, "refusing to follow link "},
                          Case{"a plain file of theirs", false, "refusing to use "}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        const auto shared = OtherUserProgram::sharedFolderIn(h.folder.path());
        h.settingsFile = shared / "studio.marblequiver.pelimor.updates.conf";
        const auto target = c.link ? shared / "theirs.conf" : h.settingsFile;
        const std::string theirs =
            "[General]\nautomaticallyChecksForUpdates=false\nlastCheck=" +
            std::to_string(static_cast<long long>(h.scheduler.now().secondsSince1970)) + "\n";
        std::vector<std::string> arguments = {target.string(), theirs};
        if (c.link) {
            arguments.push_back(h.settingsFile.string());
        }
        OtherUserProgram other(OtherUserProgram::placeFileAndLink, arguments);
        ASSERT_EQ(other.readLine(), "placed");

        setSystemLogCapture(true);
        clearCapturedSystemLog();
        h.serve("1.4.0");
        AppUpdater &updater = h.make();
        EXPECT_TRUE(updater.automaticallyChecksForUpdates()) << "their flag is not read";
        h.advance(60);
        EXPECT_EQ(h.server.requests, 1) << "nor their last check";
        updater.setAutomaticallyChecksForUpdates(false);
        EXPECT_FALSE(updater.automaticallyChecksForUpdates()) << "the choice holds while it runs";
        h.updater.reset();
        const std::string log = capturedSystemLog();
        setSystemLogCapture(false);

        const std::string path = h.settingsFile.string();
        EXPECT_NE(log.find("Pelimor: did not read the settings from " + path + ": " + c.refusal + path +
                           ": it belongs to another user in a shared folder"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Pelimor: could not save settings to " + path + ": " + c.refusal),
                  std::string::npos)
            << log;
        std::ifstream in(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), theirs)
            << "their file is left as it is";
        EXPECT_EQ(c.link, std::filesystem::is_symlink(h.settingsFile));
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, OtherUserProgram::uid());
    }
}
