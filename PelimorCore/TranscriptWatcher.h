#pragma once
// Turns transcript growth into activity. A busy agent keeps appending to its transcript between hook
// events; comparing the file's size from one evaluation pass to the next tells the tracker the session
// is still alive without reading a byte of it.

#include "PelimorCore/AgentSession.h"

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelimor {

class TranscriptWatcher {
public:
    TranscriptWatcher() = default;
    TranscriptWatcher(const TranscriptWatcher &) = delete;
    TranscriptWatcher &operator=(const TranscriptWatcher &) = delete;

    /// The keys of the working or stalled sessions whose transcript grew since the previous call, in
    /// the order given. A session's size is remembered only while it is seen on consecutive calls, so
    /// the first sighting (or the first after a gap) only records it.
    std::vector<std::string> grownSessions(std::span<const AgentSession> sessions);
    /// The same over the tracker's table itself, in its order, without copying a session.
    std::vector<std::string> grownSessions(const std::map<std::string, AgentSession, std::less<>> &sessions);

private:
    template <typename Sessions> std::vector<std::string> grown(const Sessions &sessions);

    std::unordered_map<std::string, std::uint64_t> sizes_;
};

} // namespace pelimor
