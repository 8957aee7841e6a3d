// Hook intake: the controller's side of the loopback listener. Each accepted request becomes a
// signal for the session tracker and asks for a pass, at most one per 0.3 s after the end of the
// last; a listener that fails
// is shown as an error and started again from a later pass.
//
// The listener calls back on its own thread; a request's body is read into a signal there, and only
// the failure message or the signal goes to the main thread, holding the controller weakly.

#include "PelimorApp/AppModel.h"

#include "PelimorCore/util/Date.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace pelimor {

namespace {

/// How far apart two passes run at least when hook events ask for them.
constexpr TimeInterval minimumPassInterval = 0.3;
/// How long a failed listener waits before it is started again.
constexpr TimeInterval listenerRetryInterval = 30;

/// The last 6 characters of a session identifier (the whole of a shorter one): enough to tell
/// sessions apart in the log. Counted in code points, so no character is cut.
std::string identifierTail(const std::string &identifier) {
    std::size_t start = identifier.size();
    for (int characters = 0; start > 0 && characters < 6;) {
        --start;
        if ((static_cast<unsigned char>(identifier[start]) & 0xC0) != 0x80) {
            ++characters;
        }
    }
    return identifier.substr(start);
}

} // namespace

void AppModel::startServer() {
    lastListenerStart_ = now();
    const QPointer<AppModel> weak(this);
    const std::shared_ptr<MainQueue> queue = services_.queue;
    std::unique_ptr<HookListener> server = services_.makeHookListener(
        services_.hookPort,
        [weak, queue](const std::string &message) {
            queue->post([weak, message] {
                if (weak) {
                    weak->listenerFailed(message);
                }
            });
        },
        [weak, queue](AgentKind agent, std::string body, std::optional<ProcessIdentity> agentProcess) {
            // Read here, on the listener's thread: a body of up to a megabyte, however hostile its
            // shape, costs the interface nothing, and only the signal waits for the main thread.
            std::optional<HookSignal> signal = HookSignal::parse(agent, body, Date{});
            body = std::string();
            if (!signal) {
                return; // an event that names nothing we follow; the listener has answered it already
            }
            queue->post([weak, signal = std::move(*signal), agentProcess]() mutable {
                if (weak) {
                    weak->receive(std::move(signal), agentProcess);
                }
            });
        });
    server->onReady = [weak, queue] {
        queue->post([weak] {
            if (weak) {
                weak->listenerReady();
            }
        });
    };
    try {
        server->start(services_.hookTokenURL);
    } catch (const std::exception &failure) {
        // The new listener goes; a previous one, if any, stays as it was.
        listenerDown_ = true;
        setError(
            AppError{AppError::Source::of(AppError::Source::Kind::listener), HookServer::describe(failure)});
        return;
    }
    server_ = std::move(server);
}

void AppModel::listenerFailed(const std::string &message) {
    listenerDown_ = true;
    setError(AppError{AppError::Source::of(AppError::Source::Kind::listener), message});
}

void AppModel::listenerReady() {
    listenerDown_ = false;
    clearError(AppError::Source::of(AppError::Source::Kind::listener));
}

void AppModel::retryListenerIfDown(Date now) {
    // A render run must not take the hook port from a running copy of the application.
    if (!listenerDown_ || services_.isDevRun || !(now - lastListenerStart_ > listenerRetryInterval)) {
        return;
    }
    if (server_) {
        server_->stop();
        server_.reset();
    }
    startServer();
}

void AppModel::receive(HookSignal signal, const std::optional<ProcessIdentity> &agentProcess) {
    // Received when the main thread takes it, on the controller's clock.
    signal.receivedAt = now();
    if (!verifiedAgents_.contains(signal.agent)) {
        std::set<AgentKind> verified = verifiedAgents_;
        verified.insert(signal.agent);
        setVerifiedAgents(std::move(verified));
        saveSetupState();
    }
    tracker_.apply(signal);
    rememberAgentProcess(signal, agentProcess);
    logHookEvent(signal);
    scheduleEvaluate();
}

void AppModel::rememberAgentProcess(const HookSignal &signal,
                                    const std::optional<ProcessIdentity> &agentProcess) {
    const std::string key = sessionKey(signal.agent, signal.sessionID);
    // An event that named no process makes the session's process unknown again: it may come from
    // an older hook tool, or from an agent process other than the one remembered.
    if (!agentProcess || !tracker_.sessions().contains(key)) {
        agentProcesses_.erase(key);
        return;
    }
    agentProcesses_.insert_or_assign(key, *agentProcess);
}

std::filesystem::path AppModel::hookEventLogURL() const {
    return services_.hookTokenURL.parent_path() / "hook-events.log";
}

void AppModel::logHookEvent(const HookSignal &signal) {
    // Read on every event, so that logging can be switched on while the application runs.
    if (!services_.settings->boolean("logHookEvents")) {
        return;
    }
    const std::string key = std::string(rawValue(signal.agent)) + ":" + signal.sessionID;
    const auto session = tracker_.sessions().find(key);
    const std::string state =
        session == tracker_.sessions().end() ? "ended" : std::string(rawValue(session->second.state));
    const std::string line = iso8601(signal.receivedAt) + " " + std::string(rawValue(signal.agent)) + " " +
                             signal.eventName + " -> " + std::string(rawValue(signal.kind)) + ", session …" +
                             identifierTail(signal.sessionID) + " now " + state + "\n";

    // Appended, and created when missing: replacing the file would cost every earlier line. The
    // folder is the token's, which the listener made; without it nothing is written. A debug log
    // reports no failure.
    const int fd = ::open(hookEventLogURL().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    // One write keeps the line whole even if another copy of the application appends too.
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

void AppModel::scheduleEvaluate() {
    if (evaluatePending_) {
        return; // the deferred pass covers this event too
    }
    // Counted from the end of the last pass: events that queued up behind a slow pass all share the
    // one deferred pass after it, instead of each running a pass of its own.
    const TimeInterval elapsed = now() - std::max(lastEvaluate_, lastPassEnded_);
    if (elapsed >= minimumPassInterval) {
        evaluate();
        return;
    }
    evaluatePending_ = true;
    services_.queue->after(minimumPassInterval - elapsed, [weak = QPointer<AppModel>(this)] {
        if (weak) {
            weak->evaluatePending_ = false;
            weak->evaluate();
        }
    });
}

} // namespace pelimor
