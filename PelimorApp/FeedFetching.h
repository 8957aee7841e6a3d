#pragma once
// Fetching the update feed. The implementation over Qt Network lives in a module of its own
// (PelimorApp/update-fetch), loaded by `loadFeedFetcher` at the first check: Qt Network and the
// libraries it brings (Kerberos, the proxy resolver) would otherwise stay loaded in every run, where
// the checker fetches at most once a day and is off in a build without a feed.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelimor {

class FeedFetching {
public:
    struct Result {
        /// Why the fetch failed; none when `body` is the whole document.
        std::optional<std::string> error;
        /// The document grew past the largest allowed size and the fetch was stopped.
        bool tooLarge = false;
        QByteArray body;
    };

    struct Request {
        QUrl url;
        QString userAgent;
        /// A document larger than this is not read to its end.
        qint64 maxBytes = 0;
        /// The fetch fails after this long without a byte.
        int transferTimeoutMilliseconds = 0;
    };

    virtual ~FeedFetching() = default;

    /// Starts a fetch; `done` is called once, on the thread's event loop, when it ends. One fetch at a
    /// time. Destroying the fetcher ends a fetch under way without calling `done`.
    virtual void start(const Request &request, std::function<void(Result)> done) = 0;
    /// Ends the fetch under way: `done` is called, with an error, before this returns.
    virtual void abort() = 0;
};

/// Changes whenever `FeedFetching` changes, so that a module from another build is refused.
inline constexpr unsigned feedFetchingInterfaceVersion = 1;

/// The name of the module's one entry point: `FeedFetching *entry(unsigned interfaceVersion)`, which
/// answers null to a version it does not implement.
inline constexpr const char *feedFetcherEntryPoint = "pelimor_make_feed_fetcher";

/// The fetch module of a tree laid out like the install:
/// "<prefix>/<libdir>/pelimor/pelimor-update-fetch.so" for the application "<prefix>/bin/pelimor",
/// `<libdir>` being the build's library folder ("lib/x86_64-linux-gnu" for /usr on Debian, else
/// "lib"); the build tree has "<build>/Pelimor/pelimor" and "<build>/<libdir>/pelimor/…". Empty for a
/// relative path.
std::filesystem::path installedFeedFetchModule(const std::filesystem::path &application);

/// A fetcher from the module `module`, which is loaded once and kept. Throws `std::runtime_error`
/// saying why when it cannot be loaded or is not a fetch module of this build.
std::unique_ptr<FeedFetching> loadFeedFetcher(const std::filesystem::path &module);

} // namespace pelimor
