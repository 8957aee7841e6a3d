#include "PelimorApp/HookIntake.h"

#include <QPointer>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace pelimor {

namespace {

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

// Reads a request's body into a signal on the listener's thread (a body of up to a megabyte, however
// hostile its shape, costs the interface nothing) and hands only the signal to the main thread.
void deliverEvent(const QPointer<HookIntake> &weak, const std::shared_ptr<MainQueue> &queue, AgentKind agent,
                  std::string &body, const std::optional<ProcessIdentity> &agentProcess,
                  std::optional<std::uint64_t> search) {
    std::optional<HookSignal> signal = HookSignal::parse(agent, body, Date{});
    body = std::string();
    if (!signal) {
        // An event that names nothing we follow; the listener has answered it already. A search
        // started for it is still answered, and finds no event waiting.
        return;
    }
    queue->post([weak, signal = std::move(*signal), agentProcess, search]() mutable {
        if (weak) {
            weak->receive(std::move(signal), agentProcess, search);
        }
    });
}

} // namespace

HookIntake::HookIntake(const AppServices &services, SessionTracker &tracker, Owner owner)
    : services_(services), tracker_(tracker), owner_(std::move(owner)) {}

HookIntake::~HookIntake() = default;

Date HookIntake::now() const {
    return services_.clock->now();
}

void HookIntake::start() {
    lastListenerStart_ = now();
    const QPointer<HookIntake> weak(this);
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
            deliverEvent(weak, queue, agent, body, agentProcess, std::nullopt);
        });
    server->tracedHandler = [weak, queue](AgentKind agent, std::string body,
                                          std::optional<ProcessIdentity> agentProcess,
                                          std::optional<std::uint64_t> search) {
        deliverEvent(weak, queue, agent, body, agentProcess, search);
    };
    server->onAgentFound = [weak, queue](std::uint64_t search, std::optional<ProcessIdentity> agent) {
        queue->post([weak, search, agent] {
            if (weak) {
                weak->agentFound(search, agent);
            }
        });
    };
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
        listenerFailed(HookServer::describe(failure));
        return;
    }
    server_ = std::move(server);
}

void HookIntake::listenerFailed(const std::string &message) {
    listenerDown_ = true;
    owner_.listenerFailed(message);
}

void HookIntake::listenerReady() {
    listenerDown_ = false;
    owner_.listenerReady();
}

void HookIntake::retryIfDown(Date now) {
    if (!listenerDown_ || services_.isDevRun || !(now - lastListenerStart_ > listenerRetryInterval)) {
        return;
    }
    if (server_) {
        server_->stop();
        server_.reset();
    }
    start();
}

void HookIntake::receive(HookSignal signal, const std::optional<ProcessIdentity> &agentProcess,
                         std::optional<std::uint64_t> search) {
    // Received when the main thread takes it, on the controller's clock.
    signal.receivedAt = now();
    owner_.delivered(signal.agent);
    tracker_.apply(signal);
    std::string key = sessionKey(signal.agent, signal.sessionID);
    if (search) {
        // The process the event named means nothing here (or it named none); the search tells.
        awaitedSearches_.emplace_back(*search, std::move(key));
        if (awaitedSearches_.size() > searchesAwaited) {
            awaitedSearches_.erase(awaitedSearches_.begin());
        }
    } else {
        rememberAgentProcess(key, agentProcess);
        rememberQuiet(key, agentProcess);
    }
    logHookEvent(signal);
    schedulePass();
}

void HookIntake::agentFound(std::uint64_t search, const std::optional<ProcessIdentity> &agent) {
    const auto awaited = std::find_if(awaitedSearches_.begin(), awaitedSearches_.end(),
                                      [search](const auto &entry) { return entry.first == search; });
    if (awaited == awaitedSearches_.end()) {
        return; // its event gave no signal, or waited too long among too many
    }
    const std::string key = std::move(awaited->second);
    awaitedSearches_.erase(awaited);
    // A search that found nothing (the hook tool ended before it was found) says nothing new: the
    // session keeps the process an earlier event showed.
    if (!agent) {
        return;
    }
    rememberAgentProcess(key, agent);
    rememberQuiet(key, agent);
}

void HookIntake::rememberAgentProcess(const std::string &key,
                                      const std::optional<ProcessIdentity> &agentProcess) {
    // An event that named no process makes the session's process unknown again: it may come from
    // an older hook tool, or from an agent process other than the one remembered.
    if (!agentProcess || !tracker_.sessions().contains(key)) {
        agentProcesses_.erase(key);
        return;
    }
    const auto known = agentProcesses_.find(key);
    if (known == agentProcesses_.end() || known->second.process != *agentProcess) {
        agentProcesses_.insert_or_assign(key, NamedProcess{*agentProcess, std::nullopt});
    }
}

void HookIntake::rememberQuiet(const std::string &key, const std::optional<ProcessIdentity> &agentProcess) {
    if (!agentProcess) {
        return;
    }
    std::erase_if(quietProcesses_, [&](const NamedProcess &quiet) { return quiet.process == *agentProcess; });
    const auto session = tracker_.sessions().find(key);
    if (session != tracker_.sessions().end() && session->second.state != AgentState::done) {
        return;
    }
    quietProcesses_.push_back({*agentProcess, std::nullopt});
    // Pruned when the processes end; a bound for those that cannot be told (another user's).
    constexpr std::size_t kept = 64;
    if (quietProcesses_.size() > kept) {
        quietProcesses_.erase(quietProcesses_.begin());
    }
}

std::optional<platform::ProcessID>
HookIntake::scannedAgent(const ProcessIdentity &process, std::optional<platform::ProcessID> &scanned,
                         const std::vector<AgentProcess> &processes) const {
    const auto listed = [&processes](platform::ProcessID pid) {
        return std::any_of(processes.begin(), processes.end(),
                           [pid](const AgentProcess &candidate) { return candidate.pid == pid; });
    };
    // One that ended since the last scan can no longer be traced, but the scan's figures of it,
    // its last CPU among them, serve until the next scan.
    if (process.presence(*services_.processes, services_.processIsGone, services_.pidNamespace) !=
        ProcessIdentity::Presence::alive) {
        if (scanned && listed(*scanned)) {
            return scanned;
        }
        return std::nullopt;
    }
    // The scan keeps the top-most agent process, while the hook tool names its nearest: a loader's
    // native program lies a level or two below the scanned process.
    constexpr int levelsLookedAt = 8;
    platform::ProcessID pid = process.pid;
    for (int level = 0; level < levelsLookedAt && pid > 1; ++level) {
        if (listed(pid)) {
            scanned = pid;
            return pid;
        }
        const std::optional<platform::ProcessID> parent = services_.processes->parent(pid);
        if (!parent) {
            break;
        }
        pid = *parent;
    }
    return std::nullopt;
}

std::set<platform::ProcessID> HookIntake::quietAgentProcesses(const std::vector<AgentProcess> &processes) {
    std::set<platform::ProcessID> quiet;
    for (NamedProcess &entry : quietProcesses_) {
        if (const std::optional<platform::ProcessID> pid =
                scannedAgent(entry.process, entry.scanned, processes)) {
            quiet.insert(*pid);
        }
    }
    return quiet;
}

std::map<std::string, std::optional<platform::ProcessID>, std::less<>>
HookIntake::sessionProcesses(const std::vector<AgentProcess> &processes) {
    std::map<std::string, std::optional<platform::ProcessID>, std::less<>> tied;
    for (auto &[key, entry] : agentProcesses_) {
        // Entries of sessions the tracker has let go are pruned at the next scan; they tie nothing.
        if (tracker_.sessions().contains(key)) {
            tied.emplace(key, scannedAgent(entry.process, entry.scanned, processes));
        }
    }
    return tied;
}

void HookIntake::endSessionsOfEndedAgents(Date now) {
    std::erase_if(quietProcesses_, [this](const NamedProcess &quiet) {
        return quiet.process.presence(*services_.processes, services_.processIsGone,
                                      services_.pidNamespace) == ProcessIdentity::Presence::gone;
    });
    for (auto it = agentProcesses_.begin(); it != agentProcesses_.end();) {
        const auto session = tracker_.sessions().find(it->first);
        if (session == tracker_.sessions().end()) {
            it = agentProcesses_.erase(it); // ended by its own event or by a timed rule
            continue;
        }
        // A killed agent sends no end event; without this its session would hold the computer
        // awake until the stall rule and its grace ran out. Only a verifiably ended process counts.
        if (it->second.process.presence(*services_.processes, services_.processIsGone,
                                        services_.pidNamespace) != ProcessIdentity::Presence::gone) {
            ++it;
            continue;
        }
        const HookSignal ended{.agent = session->second.agent,
                               .sessionID = session->second.sessionID,
                               .kind = HookSignal::Kind::sessionEnded,
                               .eventName = {},
                               .receivedAt = now};
        it = agentProcesses_.erase(it);
        tracker_.apply(ended);
    }
}

std::filesystem::path HookIntake::hookEventLogURL() const {
    return services_.hookTokenURL.parent_path() / "hook-events.log";
}

void HookIntake::logHookEvent(const HookSignal &signal) {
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

void HookIntake::schedulePass() {
    if (passPending_) {
        return; // the deferred pass covers this event too
    }
    // Counted from the end of the last pass: events that queued up behind a slow pass all share the
    // one deferred pass after it, instead of each running a pass of its own.
    const TimeInterval elapsed = now() - std::max(lastPassStarted_, lastPassEnded_);
    if (elapsed >= minimumPassInterval) {
        owner_.evaluate();
        return;
    }
    passPending_ = true;
    services_.queue->after(minimumPassInterval - elapsed, [weak = QPointer<HookIntake>(this)] {
        if (weak) {
            weak->passPending_ = false;
            weak->owner_.evaluate();
        }
    });
}

} // namespace pelimor
