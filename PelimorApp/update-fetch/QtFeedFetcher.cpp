// The update feed fetched over Qt Network: the module that `loadFeedFetcher` loads at the first check.

#include "PelimorApp/FeedFetching.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QVariant>

#include <string>

namespace pelimor {
namespace {

// What went wrong, in words a user can act on. Qt's own texts are written for developers and some
// come out broken ("Decompression failed: .", "Operation canceled."); these complete the sentence
// "Could not check for updates: …".
std::string failureWords(const QNetworkReply &reply, bool aborted) {
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return "the update server refused the connection";
    case QNetworkReply::RemoteHostClosedError:
        return "the update server closed the connection before the feed arrived";
    case QNetworkReply::HostNotFoundError:
        return "the update server's address could not be found (is the computer online?)";
    case QNetworkReply::TimeoutError:
        return "the update server did not answer in time";
    case QNetworkReply::OperationCanceledError:
        // Qt ends a transfer that stays silent too long as if it had been cancelled.
        return aborted ? "the check was stopped" : "the update server stopped sending the feed";
    case QNetworkReply::SslHandshakeFailedError:
        return "the update server's secure connection could not be verified";
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
        return "the network is not available";
    case QNetworkReply::TooManyRedirectsError:
        return "the update server redirected the request too many times";
    case QNetworkReply::InsecureRedirectError:
        return "the update server redirected the request to an address that is not https";
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return "the network proxy could not be used";
    case QNetworkReply::ProtocolFailure:
        return "the update server's answer could not be read";
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return "the update feed address cannot be fetched";
    default:
        break;
    }
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The server said it sent the feed, but what came could not be taken (its compression is
    // broken, for one).
    if (status.isValid() && status.toInt() >= 200 && status.toInt() < 300) {
        return "the update server's answer could not be read";
    }
    if (status.isValid()) {
        const QString reason =
            reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
        return "the update server answered " + std::to_string(status.toInt()) +
               (reason.isEmpty() ? std::string() : " " + reason.toStdString());
    }
    return "the update feed could not be fetched (network error " + std::to_string(reply.error()) + ")";
}

class QtFeedFetcher final : public FeedFetching {
public:
    QtFeedFetcher() {
        // Redirects may move to another https server (release files often live on a CDN), never down
        // to plain http.
        network_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }

    ~QtFeedFetcher() override {
        // Aborting a reply finishes it at once; nobody must hear of that now.
        if (reply_ != nullptr) {
            reply_->disconnect();
            reply_->abort();
            reply_->deleteLater();
        }
    }

    void start(const Request &request, std::function<void(Result)> done) override {
        network_.setTransferTimeout(request.transferTimeoutMilliseconds);
        QNetworkRequest networkRequest(request.url);
        networkRequest.setHeader(QNetworkRequest::UserAgentHeader, request.userAgent);
        networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                    QNetworkRequest::AlwaysNetwork);
        QNetworkReply *reply = network_.get(networkRequest);
        reply_ = reply;
        done_ = std::move(done);
        tooLarge_ = false;
        aborted_ = false;
        const qint64 maxBytes = request.maxBytes;
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, reply, maxBytes] {
            if (reply_ == reply && reply->bytesAvailable() > maxBytes) {
                tooLarge_ = true;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] { finish(reply); });
    }

    void abort() override {
        if (reply_ != nullptr) {
            aborted_ = true;
            reply_->abort();
        }
    }

private:
    void finish(QNetworkReply *reply) {
        reply->deleteLater();
        if (reply_ != reply) {
            return;
        }
        reply_ = nullptr;
        Result result;
        result.tooLarge = tooLarge_;
        if (!tooLarge_) {
            if (reply->error() != QNetworkReply::NoError) {
                result.error = failureWords(*reply, aborted_);
            } else {
                result.body = reply->readAll();
            }
        } else {
            result.error = "the document is too large";
        }
        // Taken out first: `done` may start the next fetch.
        auto done = std::move(done_);
        done_ = nullptr;
        if (done) {
            done(std::move(result));
        }
    }

    QNetworkAccessManager network_;
    QNetworkReply *reply_ = nullptr;
    std::function<void(Result)> done_;
    bool tooLarge_ = false;
    bool aborted_ = false;
};

} // namespace
} // namespace pelimor

extern "C" __attribute__((visibility("default"))) pelimor::FeedFetching *
pelimor_make_feed_fetcher(unsigned interfaceVersion) {
    if (interfaceVersion != pelimor::feedFetchingInterfaceVersion) {
        return nullptr;
    }
    return new pelimor::QtFeedFetcher();
}
