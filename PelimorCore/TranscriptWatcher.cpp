/*
 * Keeps one remembered size per session key in sizes_ and reports a key when its transcript got
 * larger. Both public overloads feed the one template grown. The map overload wraps the table in a
 * minimal range whose iterator yields each value by reference.
 */
#include "PelimorCore/TranscriptWatcher.h"

#include "platform/fs/FileStatus.h"

#include <unordered_set>

namespace pelimor {

std::vector<std::string> TranscriptWatcher::grownSessions(std::span<const AgentSession> sessions) {
    return grown(sessions);
}

std::vector<std::string>
TranscriptWatcher::grownSessions(const std::map<std::string, AgentSession, std::less<>> &sessions) {
    // Values supplies just the operations that the range-for in grown uses.
    struct Values {
        const std::map<std::string, AgentSession, std::less<>> &table;
        struct Iterator {
            std::map<std::string, AgentSession, std::less<>>::const_iterator it;
            const AgentSession &operator*() const { return it->second; }
            Iterator &operator++() {
                ++it;
                return *this;
            }
            bool operator!=(const Iterator &other) const { return it != other.it; }
        };
        Iterator begin() const { return {table.begin()}; }
        Iterator end() const { return {table.end()}; }
    };
    return grown(Values{sessions});
}

template <typename Sessions> std::vector<std::string> TranscriptWatcher::grown(const Sessions &sessions) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> grown;
    for (const AgentSession &session : sessions) {
        // Sessions skipped here are not marked seen, so their remembered size is erased at the end
        // of the call.
        if ((session.state != AgentState::working && session.state != AgentState::stalled) ||
            !session.transcriptPath) {
            continue;
        }
        // The path comes from a hook payload: a final symlink is not followed, and only regular files count.
        const auto attributes = platform::fileStatus(*session.transcriptPath, false);
        if (!attributes || !attributes->isRegular()) {
            continue;
        }
        std::string key = session.id();
        seen.insert(key);
        // A first sighting only records the size. With 100 bytes and then 140, the session is
        // reported on the second call; 140 bytes again is not reported.
        auto [entry, inserted] = sizes_.try_emplace(key, attributes->size);
        if (!inserted) {
            if (entry->second < attributes->size) {
                grown.push_back(key);
            }
            // A shrunk file was rewritten: its new size is the reference from now on.
            entry->second = attributes->size;
        }
    }
    std::erase_if(sizes_, [&](const auto &entry) { return !seen.contains(entry.first); });
    return grown;
}

} // namespace pelimor
