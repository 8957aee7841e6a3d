#include "PelimorCore/SandboxedAgentSearch.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace pelimor {

SandboxedSessions::SandboxedSessions(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

SandboxedSessions::Entries::iterator SandboxedSessions::use(Entries::iterator entry) {
    entries_.splice(entries_.end(), entries_, entry);
    return entry;
}

SandboxedSessions::Look SandboxedSessions::look(const std::string &key, TimeInterval now) {
    const auto found = index_.find(key);
    if (found == index_.end()) {
        return {};
    }
    const Entry &entry = *use(found->second);
    if (entry.searching) {
        return {Kind::searching, std::nullopt, entry.ticket};
    }
    if (entry.process) {
        return {Kind::found, entry.process, entry.ticket};
    }
    return {now >= entry.retryAt ? Kind::due : Kind::notFound, std::nullopt, entry.ticket};
}

std::optional<SandboxedSessions::Look> SandboxedSessions::of(const std::string &key,
                                                             std::uint64_t ticket) const {
    const auto found = index_.find(key);
    if (found == index_.end() || found->second->ticket != ticket) {
        return std::nullopt;
    }
    const Entry &entry = *found->second;
    if (entry.searching) {
        return Look{Kind::searching, std::nullopt, ticket};
    }
    return Look{entry.process ? Kind::found : Kind::notFound, entry.process, ticket};
}

std::uint64_t SandboxedSessions::searching(const std::string &key) {
    const std::uint64_t ticket = ++lastTicket_;
    if (const auto found = index_.find(key); found != index_.end()) {
        Entry &entry = *use(found->second);
        entry.ticket = ticket;
        entry.searching = true;
        entry.process.reset();
        return ticket;
    }
    entries_.push_back(Entry{key, ticket});
    index_.emplace(key, std::prev(entries_.end()));
    while (entries_.size() > capacity_) {
        index_.erase(entries_.front().key);
        entries_.pop_front();
    }
    return ticket;
}

void SandboxedSessions::settle(const std::string &key, std::uint64_t ticket,
                               const std::optional<ProcessIdentity> &found, TimeInterval now) {
    const auto entry = index_.find(key);
    if (entry == index_.end() || entry->second->ticket != ticket || !entry->second->searching) {
        return;
    }
    Entry &settled = *entry->second;
    settled.searching = false;
    settled.process = found;
    if (found) {
        settled.misses = 0;
        return;
    }
    // The hook tool that a walk missed is gone with its answer; the next event's is another chance,
    // but one taken at a bounded rate: a walk can cost as much as every process's descriptors.
    ++settled.misses;
    settled.retryAt = now + std::min(longestRetry, firstRetry * std::exp2(std::min(settled.misses - 1, 16)));
}

void SandboxedSessions::forget(const std::string &key) {
    if (const auto found = index_.find(key); found != index_.end()) {
        entries_.erase(found->second);
        index_.erase(found);
    }
}

void SandboxedSessions::abandon(const std::string &key, std::uint64_t ticket) {
    if (const auto found = index_.find(key);
        found != index_.end() && found->second->ticket == ticket && found->second->searching) {
        entries_.erase(found->second);
        index_.erase(found);
    }
}

SandboxedAgentSearch::SandboxedAgentSearch(Done done, Clock clock, std::size_t sessionsKept)
    : done_(std::move(done)), clock_(std::move(clock)), sessions_(sessionsKept) {}

SandboxedAgentSearch::~SandboxedAgentSearch() {
    close();
}

TimeInterval SandboxedAgentSearch::steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

SandboxedAgentSearch::Plan SandboxedAgentSearch::plan(const std::optional<Session> &session,
                                                      const StillRuns &stillRuns) {
    if (!session) {
        return {};
    }
    const std::string &key = session->key;
    SandboxedSessions::Look look;
    {
        std::lock_guard lock(mutex_);
        look = sessions_.look(key, clock_());
    }
    if (look.kind == SandboxedSessions::Kind::found) {
        // Read outside the lock, which the searcher takes between walks: a pid may have been handed
        // to another process since, so only the very process found counts.
        bool runs = false;
        if (stillRuns) {
            try {
                runs = stillRuns(*look.process);
            } catch (...) {
            }
        }
        if (runs) {
            if (session->ends) {
                std::lock_guard lock(mutex_);
                sessions_.forget(key);
            }
            return {look.process, false, std::nullopt};
        }
        look = {};
    }
    std::lock_guard lock(mutex_);
    switch (look.kind) {
    case SandboxedSessions::Kind::searching:
        if (session->ends) {
            // The end wins over the search still running: what it finds is not kept.
            sessions_.forget(key);
            return {};
        }
        // Waits behind the session's first search and takes what it found.
        return {std::nullopt, true, std::make_pair(key, look.ticket)};
    case SandboxedSessions::Kind::notFound:
        if (session->ends) {
            sessions_.forget(key);
        }
        return {std::nullopt, false, std::nullopt};
    case SandboxedSessions::Kind::due:
        if (session->ends) {
            sessions_.forget(key);
            return {std::nullopt, false, std::nullopt};
        }
        return {std::nullopt, true, std::make_pair(key, sessions_.searching(key))};
    case SandboxedSessions::Kind::found:
    case SandboxedSessions::Kind::unknown:
        sessions_.forget(key);
        // A session that ends has no later event to serve.
        if (session->ends) {
            return {};
        }
        return {std::nullopt, true, std::make_pair(key, sessions_.searching(key))};
    }
    return {};
}

std::optional<std::uint64_t>
SandboxedAgentSearch::start(Find find, const std::optional<ProcessIdentity> &named, std::uint64_t peerSocket,
                            uid_t owner, std::optional<std::pair<std::string, std::uint64_t>> keep,
                            std::stop_token answerGone) {
    std::lock_guard lock(mutex_);
    // A flood of such requests must not pile up work without end; those beyond go without.
    if (closing_ || searches_.size() >= maxSearchesWaiting) {
        if (keep) {
            sessions_.abandon(keep->first, keep->second);
        }
        return std::nullopt;
    }
    const std::uint64_t number = ++lastSearch_;
    searches_.push_back(
        {number, std::move(find), named, peerSocket, owner, std::move(keep), std::move(answerGone)});
    if (!searcher_.joinable()) {
        searcher_ = std::jthread([this](std::stop_token stop) { searchLoop(stop); });
    }
    waiting_.notify_one();
    return number;
}

void SandboxedAgentSearch::close() {
    std::jthread searcher;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        searcher = std::move(searcher_);
    }
    if (searcher.joinable()) {
        searcher.request_stop();
        searcher.join();
    }
}

void SandboxedAgentSearch::searchLoop(std::stop_token stop) {
    for (;;) {
        Search next;
        std::optional<ProcessIdentity> found;
        bool walk = true;
        {
            std::unique_lock lock(mutex_);
            if (!waiting_.wait(lock, stop, [this] { return !searches_.empty(); })) {
                return;
            }
            next = std::move(searches_.front());
            searches_.pop_front();
            // Events of a session that came while its first was searched for take what that search
            // found, without a walk of their own; nothing found holds for them too.
            if (next.keep) {
                if (const auto kept = sessions_.of(next.keep->first, next.keep->second);
                    kept && kept->kind != SandboxedSessions::Kind::searching) {
                    found = kept->process;
                    walk = false;
                }
            }
        }
        // Once the answer has gone the hook tool ends, and with it the one way to its agent; a walk
        // then would cost the whole of the user's processes and most likely find nothing.
        if (walk && !next.answerGone.stop_requested()) {
            std::stop_source walkStop;
            const auto stopWalk = [&walkStop] { walkStop.request_stop(); };
            const std::stop_callback onServerGone(stop, stopWalk);
            const std::stop_callback onAnswerGone(next.answerGone, stopWalk);
            try {
                found = next.find(next.named, next.peerSocket, next.owner, walkStop.get_token());
            } catch (...) {
            }
        }
        if (walk && next.keep) {
            std::lock_guard lock(mutex_);
            sessions_.settle(next.keep->first, next.keep->second, found, clock_());
        }
        if (done_) {
            done_(next.number, found);
        }
    }
}

} // namespace pelimor
