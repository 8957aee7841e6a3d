#include "PelimorUI/shell/TrayPresence.h"

#include "PelimorApp/DescriptorWatch.h"
#include "PelimorApp/MainQueue.h"
#include "platform/dbus/StatusNotifierWatcher.h"
#include "platform/desktop/XEmbedTrayColors.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace pelimor {

namespace watcher = platform::statusNotifierWatcher;

DesktopTrayPresence::DesktopTrayPresence(QDBusConnection bus, std::shared_ptr<MainQueue> queue,
                                         QObject *parent)
    : TrayPresence(parent), bus_(std::move(bus)), queue_(std::move(queue)) {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        xembed_ = platform::XEmbedTrayColors::connect([this] { followXEmbed(); });
        if (xembed_) {
            xembedWatch_ =
                std::make_unique<DescriptorWatch>(xembed_->fd(), [this] { return xembed_->process(); });
            followXEmbed();
        }
    }
    if (!bus_.isConnected()) {
        return;
    }
    const QString name = QString::fromLatin1(watcher::name);
    watcher_ = new QDBusServiceWatcher(name, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    // Every change of hands, for the application's whole life: a panel that goes takes its watcher
    // with it, and the next one brings its own.
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
        ask(true);
        // A watcher that says so when its host registers is asked at that signal; one that has its
        // host from the start but answers only once it has set itself up is asked again.
        for (const double seconds : watcherAskedAgainAfter) {
            later(seconds, [this] { ask(false); });
        }
    });
    // A panel registers its host with the watcher a moment after the watcher takes its name.
    for (const char *signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
        bus_.connect(name, QString::fromLatin1(watcher::path), QString::fromLatin1(watcher::interface),
                     QString::fromLatin1(signal), this, SLOT(askWatcher()));
    }
    ask(false);
}

DesktopTrayPresence::~DesktopTrayPresence() = default;

void DesktopTrayPresence::later(double seconds, std::function<void()> work) {
    QPointer<DesktopTrayPresence> weak(this);
    auto guarded = [weak, work = std::move(work)] {
        if (weak) {
            work();
        }
    };
    if (queue_) {
        queue_->after(seconds, std::move(guarded));
    } else {
        QTimer::singleShot(static_cast<int>(seconds * 1000), this, std::move(guarded));
    }
}

void DesktopTrayPresence::followXEmbed() {
    std::optional<XEmbedTrayId> tray;
    if (const std::optional<std::uint32_t> window = xembed_->tray()) {
        tray = XEmbedTrayId{*window, xembed_->arrivals()};
    }
    if (tray == xembedTray_) {
        return;
    }
    xembedTray_ = tray;
    emit changed();
}

void DesktopTrayPresence::askWatcher() {
    ask(false);
}

void DesktopTrayPresence::ask(bool replaced) {
    // Kept until an answer counts: a later question must not lose that the tray is a new one.
    replaced_ = replaced_ || replaced;
    QDBusMessage get = QDBusMessage::createMethodCall(
        QString::fromLatin1(watcher::name), QString::fromLatin1(watcher::path),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(watcher::interface) << QStringLiteral("IsStatusNotifierHostRegistered");
    const unsigned question = ++asked_;
    auto *pending = new QDBusPendingCallWatcher(bus_.asyncCall(get, 2000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, question](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                if (question != asked_) {
                    return;
                }
                const QDBusPendingReply<QDBusVariant> reply = *call;
                const bool host = !reply.isError() && reply.value().variant().toBool();
                // A watcher that was replaced is a tray restarted, even when a host is there before and
                // after.
                const bool replaced = std::exchange(replaced_, false);
                if (host != statusNotifierHost_ || (host && replaced)) {
                    statusNotifierHost_ = host;
                    emit changed();
                }
            });
}

} // namespace pelimor
