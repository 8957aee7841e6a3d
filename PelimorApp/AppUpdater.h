#pragma once
// The application's update checker.
//
// On Linux the package manager installs updates, so the checker only tells the user about one: it
// reads a signed feed (see `UpdateFeed`) and shows a newer version by opening that version's web
// page. It never downloads or runs anything.
//
// The checker is switched on or off once, when it is made, from two values that the build fixes
// (the cache variables PELIMOR_UPDATE_SIGNING_KEY and PELIMOR_UPDATE_FEED_URL): it stays off when
// the signing key is empty or still begins with "REPLACE" (a placeholder), or when the feed address
// is empty. Nothing else is judged then; a key or address that is there but wrong makes every check
// fail instead. An off checker reaches no network, reads and writes no file, loads no fetch module
// (see `FeedFetching`), its automatic-check flag reads false and ignores writes, and a user's check
// only brings the application forward. An on checker loads the fetch module at its first check; a
// module that cannot be loaded fails that check like a network error, and the next check tries again.
//
// The checker keeps its own small settings file, apart from the application's preferences: the
// automatic-check flag ("automaticallyChecksForUpdates", on unless the user turned it off) and the
// time of the last check that read a trustworthy feed ("lastCheck", seconds since 1970). While the
// flag is on, a check is due a day after the last one. The checker looks whether one is due a
// minute after it starts and then every hour on its scheduler's clock, so a computer that slept
// through the due time checks soon after it wakes, and a failed check is tried again an hour later.
// A settings file that cannot be read is taken as empty and never written over. The file is kept by
// the store of the application's preferences (`IniSettingsStore`) and under its rule: in a shared
// sticky configuration folder, another user's link or file at its name is neither read nor written,
// the checker runs on its built-in settings, and the system log names the file and why.
//
// An update that a scheduled check finds is shown at once only while the application has the
// user's immediate focus; otherwise it waits, and `pendingUpdateVersion` names it until the user
// attends to it (a check of their own shows the waiting update's page without fetching the feed)
// or a later check ends the wait (the feed no longer offers anything newer; a check that fails
// leaves the wait as it was). Showing an update, and every check that ends with nothing waiting,
// clear `pendingUpdateVersion`; every set and every clear calls the change callback, even when
// the value stays the same. A check the user asked for never sets it.
//
// Main thread only: the network replies and the scheduler's work arrive on the Qt event loop.

#include "PelimorApp/FeedFetching.h"
#include "PelimorApp/UpdateChecking.h"
#include "PelimorApp/UpdateFeed.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelimor {

class IniSettingsStore;

// Only declared here: Qt's moc cannot read <compare>, which the core's date type brings in.
class DelayScheduling;

class AppUpdater final : public QObject, public UpdateChecking {
    Q_OBJECT

public:
    /// What the checker needs of the desktop session; the entry point fills these from the GUI
    /// layer. A missing function does nothing (and a missing focus query answers "not in focus").
    struct Desktop {
        /// Brings the application to the front, taking focus from other applications.
        std::function<void()> activateApplication;
        /// Whether the application has the user's immediate focus (one of its windows is active).
        std::function<bool()> applicationHasFocus;
        /// Opens an update's web page in the user's browser.
        std::function<void(const QUrl &)> openPage;
        /// Tells the user how a check they asked for ended when it shows no update: up to date, or
        /// why it failed.
        std::function<void(const std::string &)> showMessage;
    };

    struct Options {
        /// The version this program is; updates are the feed's versions later than it.
        std::string runningVersion = builtInVersion();
        /// The clock and delayed work; none means the Qt event loop and the system's wall clock.
        DelayScheduling *scheduler = nullptr;
        /// The checker's own settings file; empty means `defaultSettingsPath()`.
        QString settingsPath;
        /// How long after a successful check the next scheduled one is due.
        double checkInterval = 24 * 3600;
        /// How often the checker looks whether a check is due, and how soon after its start.
        double lookInterval = 3600;
        double firstLook = 60;
        /// Accepts a plain-http feed address on the loopback interface, for a test's own server.
        /// Every other feed address must be https.
        bool allowLoopbackHTTP = false;
        /// The module that fetches the feed, loaded at the first check; empty means the one installed
        /// beside this program (`installedFeedFetchModule`).
        std::filesystem::path fetchModule;
    };

    /// The values this build was configured with.
    static std::string builtInSigningKey();
    static std::string builtInFeedAddress();
    static std::string builtInVersion();
    /// "studio.marblequiver.pelimor.updates.conf" in the user's configuration folder.
    static QString defaultSettingsPath();

    /// The checker of this build.
    explicit AppUpdater(Desktop desktop);
    /// A checker for the given signing key (Ed25519 public key, base64) and feed address.
    AppUpdater(std::string signingKey, std::string feedAddress, Desktop desktop, Options options);
    ~AppUpdater() override;

    AppUpdater(const AppUpdater &) = delete;
    AppUpdater &operator=(const AppUpdater &) = delete;

    bool isAvailable() const override { return available_; }
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    /// Brings the application forward, then shows the update that waits, or fetches the feed and
    /// shows what it offers.
    void checkForUpdates() override;
    std::optional<std::string> pendingUpdateVersion() const override { return pendingUpdateVersion_; }
    void setOnPendingUpdateChange(std::function<void()> callback) override;

    /// Whether a fetch of the feed is under way.
    bool isChecking() const { return check_.has_value(); }

signals:
    /// A fetch of the feed has ended, however it ended.
    void checkFinished();

private:
    struct Check {
        bool userInitiated = false;
        /// Which fetch this is, so that a deadline outliving its fetch touches no later one.
        std::uint64_t number = 0;
        bool overDeadline = false;
    };

    void scheduleLook(double delay);
    void look();
    bool isDue() const;
    void startCheck(bool userInitiated);
    void finishCheck(std::uint64_t number, FeedFetching::Result result);
    void fail(bool userInitiated, const std::string &reason);
    void show(const UpdateFeed::Item &item);
    void setPending(std::optional<std::string> version);
    void tell(const std::string &message) const;

    Desktop desktop_;
    Options options_;
    std::string signingKey_;
    std::string feedAddress_;
    bool available_ = false;

    std::unique_ptr<DelayScheduling> ownScheduler_;
    DelayScheduling *scheduler_ = nullptr;
    std::uint64_t checksStarted_ = 0;
    std::unique_ptr<IniSettingsStore> settings_;
    bool automatic_ = false;
    std::optional<double> lastCheck_; ///< seconds since 1970
    /// False when the settings file could not be read: the settings then live in memory only.
    bool settingsWritable_ = false;
    std::unique_ptr<FeedFetching> fetcher_;
    std::optional<Check> check_;

    std::optional<UpdateFeed::Item> waiting_;
    std::optional<std::string> pendingUpdateVersion_;
    std::function<void()> onPendingUpdateChange_;
};

} // namespace pelimor
