#pragma once
// The controller's link to the privileged helper daemon: its registration state and the calls that
// lid-closed mode, forced sleep and the usage-limit wake need. Every call answers on the main
// thread, and answers false whenever the daemon is not enabled or the link fails, so that the
// controller never stops on the helper.

#include "PelimorCore/util/Date.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pelimor {

class HelperLink {
public:
    /// Equal by case and, for `unavailable`, by its text.
    struct Status {
        enum class Kind { unavailable, notInstalled, needsApproval, enabled };

        Kind kind = Kind::notInstalled;
        /// Why the helper cannot be used; only for `unavailable`.
        std::string reason;

        static Status unavailable(std::string reason) { return {Kind::unavailable, std::move(reason)}; }
        static Status notInstalled() { return {Kind::notInstalled, {}}; }
        /// No Linux case: registration through pkexec is approved as it happens.
        static Status needsApproval() { return {Kind::needsApproval, {}}; }
        static Status enabled() { return {Kind::enabled, {}}; }

        bool operator==(const Status &) const = default;
    };

    /// May be empty when the caller ignores the answer.
    using Answer = std::function<void(bool)>;
    /// None on success; otherwise what went wrong, for the user to read after "Helper: ".
    using Done = std::function<void(std::optional<std::string> error)>;

    virtual ~HelperLink() = default;

    /// Registers the daemon with the system; `done` hears the outcome on the main thread.
    virtual void install(Done done) = 0;
    /// Switches lid-closed mode off, then removes the daemon's registration; `done` as for `install`.
    virtual void uninstall(Done done) = 0;

    /// Worked out afresh on every read.
    virtual Status status() = 0;
    virtual void setLidMode(bool on, Answer answer) = 0;
    virtual void heartbeat(Answer answer) = 0;
    /// Sent without waiting for an answer.
    virtual void sleepNow() = 0;
    virtual void scheduleWake(Date at, Answer answer) = 0;
    /// Sent without waiting for an answer.
    virtual void cancelScheduledWake() = 0;
};

/// The link of a build without a helper client: the helper is unavailable and every call answers
/// false (on the next turn of the main queue, like a real answer).
class UnavailableHelperLink final : public HelperLink {
public:
    static constexpr std::string_view reason = "The helper is missing from this installation";

    using Post = std::function<void(std::function<void()>)>;
    explicit UnavailableHelperLink(Post post) : post_(std::move(post)) {}

    Status status() override { return Status::unavailable(std::string(reason)); }
    void install(Done done) override { fail(std::move(done)); }
    void uninstall(Done done) override { fail(std::move(done)); }
    void setLidMode(bool, Answer answer) override { refuse(std::move(answer)); }
    void heartbeat(Answer answer) override { refuse(std::move(answer)); }
    void sleepNow() override {}
    void scheduleWake(Date, Answer answer) override { refuse(std::move(answer)); }
    void cancelScheduledWake() override {}

private:
    void fail(Done done) {
        if (done) {
            post_([done = std::move(done)] { done(std::string(reason)); });
        }
    }
    void refuse(Answer answer) {
        if (answer) {
            post_([answer = std::move(answer)] { answer(false); });
        }
    }

    Post post_;
};

} // namespace pelimor
