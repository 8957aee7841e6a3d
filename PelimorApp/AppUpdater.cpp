#include "PelimorApp/AppUpdater.h"

#include "PelimorApp/IniSettingsStore.h"
#include "PelimorCore/DelayScheduling.h"
#include "PelimorCore/Pelimor.h"
#include "platform/log/SystemLog.h"
#include "platform/time/SystemClock.h"

#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>

#ifndef PELIMOR_UPDATE_SIGNING_KEY
#define PELIMOR_UPDATE_SIGNING_KEY ""
#endif
#ifndef PELIMOR_UPDATE_FEED_URL
#define PELIMOR_UPDATE_FEED_URL ""
#endif
#ifndef PELIMOR_VERSION
#define PELIMOR_VERSION "0"
#endif

namespace pelimor {

namespace {

constexpr auto automaticKey = "automaticallyChecksForUpdates";
constexpr auto lastCheckKey = "lastCheck";

// A feed is a few hundred bytes; anything much larger is not one, and is not worth holding.
constexpr qint64 maxFeedBytes = 64 * 1024;
constexpr int transferTimeoutMilliseconds = 30'000;
// The transfer timeout above only notices silence; a feed that trickles a byte now and then would
// hold the one fetch allowed at a time, and every later check with it, for ever.
constexpr TimeInterval fetchDeadlineSeconds = 60;

// Delayed work on the Qt event loop, cancelled with the object that asked for it.
class EventLoopScheduler final : public DelayScheduling {
public:
    explicit EventLoopScheduler(QObject *context) : context_(context) {}

    Date now() const override { return Date{platform::wallClockNow()}; }

    void after(TimeInterval seconds, std::function<void()> work) override {
        const double milliseconds =
            std::clamp(seconds * 1000.0, 0.0, static_cast<double>(std::numeric_limits<int>::max()));
        QTimer::singleShot(std::chrono::milliseconds(static_cast<qint64>(milliseconds)), context_,
                           std::move(work));
    }

private:
    QObject *context_;
};

// Only for a test's own server: a name that always means this machine, or an address of 127.0.0.0/8
// or ::1 (Qt Network's address type is not used here, so that Qt Network stays unloaded until a
// fetch).
bool isLoopback(const QUrl &url) {
    const QString host = url.host();
    if (host == QLatin1String("localhost") || host == QLatin1String("::1")) {
        return true;
    }
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts[0] != QLatin1String("127")) {
        return false;
    }
    for (const QString &part : parts) {
        bool number = false;
        const uint value = part.toUInt(&number);
        if (!number || value > 255) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string AppUpdater::builtInSigningKey() {
    return PELIMOR_UPDATE_SIGNING_KEY;
}

std::string AppUpdater::builtInFeedAddress() {
    return PELIMOR_UPDATE_FEED_URL;
}

std::string AppUpdater::builtInVersion() {
    return PELIMOR_VERSION;
}

QString AppUpdater::defaultSettingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           QString::fromUtf8(Pelimor::bundleID.data(), static_cast<qsizetype>(Pelimor::bundleID.size())) +
           QLatin1String(".updates.conf");
}

AppUpdater::AppUpdater(Desktop desktop)
    : AppUpdater(builtInSigningKey(), builtInFeedAddress(), std::move(desktop), Options{}) {}

AppUpdater::AppUpdater(std::string signingKey, std::string feedAddress, Desktop desktop, Options options)
    : desktop_(std::move(desktop)), options_(std::move(options)), signingKey_(std::move(signingKey)),
      feedAddress_(std::move(feedAddress)) {
    // A key still starting with "REPLACE" is the placeholder of an unconfigured build, not a key.
    available_ = !signingKey_.empty() && !signingKey_.starts_with("REPLACE") && !feedAddress_.empty();
    if (!available_) {
        return;
    }

    scheduler_ = options_.scheduler;
    if (scheduler_ == nullptr) {
        ownScheduler_ = std::make_unique<EventLoopScheduler>(this);
        scheduler_ = ownScheduler_.get();
    }

    // The store the application's preferences use, and so their rule: in a shared sticky folder
    // another user's link or file at the name is neither read nor written, and the system log says
    // which file and why.
    const QString path = options_.settingsPath.isEmpty() ? defaultSettingsPath() : options_.settingsPath;
    settings_ =
        std::make_unique<IniSettingsStore>(std::filesystem::path(QFile::encodeName(path).toStdString()));
    // The store would set a file it cannot read aside at the first write; this one is left as it is
    // and the checker's settings live in memory.
    settingsWritable_ = !settings_->unreadable();
    automatic_ = true;
    if (settingsWritable_) {
        if (settings_->contains(automaticKey)) {
            automatic_ = settings_->boolean(automaticKey);
        }
        if (const auto lastCheck = settings_->date(lastCheckKey)) {
            lastCheck_ = lastCheck->secondsSince1970;
        }
    }

    scheduleLook(options_.firstLook);
}

// The fetcher ends a fetch under way without calling back into this object half destroyed.
AppUpdater::~AppUpdater() = default;

bool AppUpdater::automaticallyChecksForUpdates() const {
    return available_ && automatic_;
}

void AppUpdater::setAutomaticallyChecksForUpdates(bool on) {
    if (!available_) {
        return;
    }
    automatic_ = on;
    if (settingsWritable_) {
        settings_->setBool(automaticKey, on);
        settings_->sync();
    }
}

void AppUpdater::checkForUpdates() {
    if (desktop_.activateApplication) {
        desktop_.activateApplication();
    }
    if (!available_) {
        return;
    }
    if (waiting_) {
        // The update a scheduled check left for the user: showing it is all they asked for.
        show(*waiting_);
        return;
    }
    startCheck(true);
}

void AppUpdater::setOnPendingUpdateChange(std::function<void()> callback) {
    onPendingUpdateChange_ = std::move(callback);
}

void AppUpdater::scheduleLook(double delay) {
    scheduler_->after(delay, [self = QPointer<AppUpdater>(this)] {
        if (self) {
            self->look();
        }
    });
}

void AppUpdater::look() {
    scheduleLook(options_.lookInterval);
    if (automatic_ && !check_ && isDue()) {
        startCheck(false);
    }
}

bool AppUpdater::isDue() const {
    if (!lastCheck_) {
        return true;
    }
    const double now = scheduler_->now().secondsSince1970;
    // A last check in the future means the clock was set back; waiting for it to catch up could
    // stop checks for as long as it was wrong.
    return now - *lastCheck_ >= options_.checkInterval || now < *lastCheck_;
}

void AppUpdater::startCheck(bool userInitiated) {
    if (check_) {
        // One fetch at a time; the user's request makes the running one theirs.
        check_->userInitiated = check_->userInitiated || userInitiated;
        return;
    }
    const QUrl url(QString::fromStdString(feedAddress_), QUrl::StrictMode);
    const bool allowed =
        url.isValid() && !url.host().isEmpty() &&
        (url.scheme() == QLatin1String("https") ||
         (options_.allowLoopbackHTTP && url.scheme() == QLatin1String("http") && isLoopback(url)));
    if (!allowed) {
        fail(userInitiated, "the update feed address is not an https address");
        emit checkFinished();
        return;
    }

    if (fetcher_ == nullptr) {
        try {
            std::filesystem::path module = options_.fetchModule;
            if (module.empty()) {
                std::error_code ec;
                module = installedFeedFetchModule(std::filesystem::read_symlink("/proc/self/exe", ec));
            }
            fetcher_ = loadFeedFetcher(module);
        } catch (const std::runtime_error &error) {
            fail(userInitiated, error.what());
            emit checkFinished();
            return;
        }
    }
    const std::uint64_t number = ++checksStarted_;
    check_ = Check{userInitiated, number, false};
    scheduler_->after(fetchDeadlineSeconds, [self = QPointer<AppUpdater>(this), number] {
        if (self && self->check_ && self->check_->number == number) {
            self->check_->overDeadline = true;
            self->fetcher_->abort();
        }
    });
    FeedFetching::Request request;
    request.url = url;
    request.userAgent = QString::fromStdString("Pelimor/" + options_.runningVersion);
    request.maxBytes = maxFeedBytes;
    request.transferTimeoutMilliseconds = transferTimeoutMilliseconds;
    fetcher_->start(request, [self = QPointer<AppUpdater>(this), number](FeedFetching::Result result) {
        if (self) {
            self->finishCheck(number, std::move(result));
        }
    });
}

void AppUpdater::finishCheck(std::uint64_t number, FeedFetching::Result result) {
    if (!check_ || check_->number != number) {
        return;
    }
    const Check check = *check_;
    check_.reset();

    if (result.tooLarge) {
        fail(check.userInitiated, "the update feed is too large");
    } else if (check.overDeadline) {
        fail(check.userInitiated, "the update feed did not answer within a minute");
    } else if (result.error) {
        fail(check.userInitiated, *result.error);
    } else {
        const QByteArray &body = result.body;
        std::optional<UpdateFeed::Item> item;
        try {
            if (body.size() > maxFeedBytes) {
                throw UpdateFeed::Error("the update feed is too large");
            }
            item = UpdateFeed::read(std::string_view(body.constData(), static_cast<std::size_t>(body.size())),
                                    signingKey_);
        } catch (const UpdateFeed::Error &error) {
            fail(check.userInitiated, error.what());
        }
        if (item) {
            lastCheck_ = scheduler_->now().secondsSince1970;
            if (settingsWritable_) {
                settings_->setNumber(lastCheckKey, *lastCheck_);
                settings_->sync();
            }
            const bool inFocus = desktop_.applicationHasFocus && desktop_.applicationHasFocus();
            if (!UpdateFeed::isNewer(item->version, options_.runningVersion)) {
                waiting_.reset();
                setPending(std::nullopt);
                if (check.userInitiated) {
                    tell("Pelimor " + options_.runningVersion + " is the newest version.");
                }
            } else if (check.userInitiated || inFocus) {
                show(*item);
            } else {
                waiting_ = item;
                setPending(item->version);
            }
        }
    }
    emit checkFinished();
}

void AppUpdater::fail(bool userInitiated, const std::string &reason) {
    platform::systemLog("Pelimor: update check failed: " + reason);
    if (userInitiated) {
        tell("Could not check for updates: " + reason + ".");
    }
    // A failed check says nothing about an update that already waits; with none waiting, the
    // check simply ends.
    if (!waiting_) {
        setPending(std::nullopt);
    }
}

void AppUpdater::show(const UpdateFeed::Item &item) {
    if (desktop_.openPage) {
        desktop_.openPage(QUrl(QString::fromStdString(item.page)));
    }
    // The user now has the update in front of them; nothing is left waiting.
    waiting_.reset();
    setPending(std::nullopt);
}

void AppUpdater::setPending(std::optional<std::string> version) {
    pendingUpdateVersion_ = std::move(version);
    if (onPendingUpdateChange_) {
        onPendingUpdateChange_();
    }
}

void AppUpdater::tell(const std::string &message) const {
    if (desktop_.showMessage) {
        desktop_.showMessage(message);
    }
}

} // namespace pelimor
