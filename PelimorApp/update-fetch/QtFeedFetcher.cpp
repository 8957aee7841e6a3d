// The update feed fetched over Qt Network: the module that `loadFeedFetcher` loads at the first check.

#include "PelimorApp/FeedFetching.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>

namespace pelimor {
namespace {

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
                result.error = reply->errorString().toStdString();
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
