#pragma once
// The application's side of the link to the privileged helper daemon: its registration with the
// system, the state the interface shows, and the daemon's operations as calls that answer on the
// owner's (main) thread.
//
// The daemon is a system-bus service started on demand. Calls travel on one connection, opened by
// the first call that finds the daemon enabled and kept until the bus closes it; a thread of the
// link's own sends them and takes the replies, and every answer is posted back to the owner's loop.
// Each call answers exactly once: the daemon's Boolean, or false when the daemon is not enabled,
// when the link fails, or when no reply came within the time-out. Whichever of reply, error and
// time-out comes first wins; the others are ignored. Link errors and time-outs go to the system log.
//
// A call identical to the newest one of the same operation still in flight is not sent again: it
// shares that call's answer. A daemon that stopped answering thus holds at most one heartbeat (and
// one of each other call) at a time, instead of a new one queued behind the stuck ones every pass.
//
// Registration runs the registration program shipped with the application through pkexec, whose
// password prompt is the administrator's approval; so there is no state awaiting approval on Linux.
// The prompt comes from the desktop's polkit authentication agent: when there is none, or polkit
// cannot be reached, the failure says so and how to get one, never that the user was refused.
// polkit admits to the registration only a user at this computer's own screen (an active local
// session on a seat) and refuses anybody else without asking, over ssh for instance: when logind
// says this process's session is not such a one, the refusal says that instead of "not authorized".

#include "PelimorApp/HelperLink.h"
#include "PelimorCore/util/Date.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace pelimor {

namespace platform {
class BusCallThread;
}

class HelperClient final : public HelperLink {
public:
    using Status = HelperLink::Status;

    // Why a copy cannot set up the helper, each saying the one thing that helps; the interface then
    // offers no button that could not work.
    static constexpr const char *notBundledReason =
        "Only Pelimor installed system-wide (its package) can set up the helper: install it and start "
        "that copy";
    static constexpr const char *missingReason = "The helper is missing from this installation";
    static constexpr const char *pkexecNeededReason = "Install the package \"pkexec\" to set up the helper";

    /// Where the helper and its registration live. `built()` gives the places fixed by the build;
    /// tests move everything under a root folder of their own.
    struct Installation {
        /// Every path below is looked up under this folder.
        std::filesystem::path root = "/";
        /// The installed application executable, the only client the daemon serves.
        std::filesystem::path applicationExecutable;
        /// Shipped with the application: without them the helper cannot be used at all.
        std::filesystem::path helperExecutable;
        std::filesystem::path registrationProgram;
        /// Written by registration (activation file, unit, bus policy): the helper is enabled while
        /// all of them are there.
        std::vector<std::filesystem::path> registeredFiles;

        static Installation built();
    };

    /// Runs pkexec and reports how it ended: its exit status (none when it could not be started) and
    /// what it wrote on its standard error. pkexec ends with 127 both when it was refused and when it
    /// could not ask anybody at all (no polkit, no authentication agent); only its words tell which.
    class PkexecRunning {
    public:
        struct Outcome {
            std::optional<std::int32_t> status;
            std::string errorOutput;
        };
        using Completion = std::function<void(Outcome)>;

        virtual ~PkexecRunning() = default;
        /// Runs the executable at `path` with `arguments` (never through a shell) and calls
        /// `completion` once, on the owner's loop, whenever it ends: a person may take their time.
        virtual void run(const std::string &path, const std::vector<std::string> &arguments,
                         Completion completion) = 0;
    };
    /// pkexec run as a child process, its completion handed over through `post`.
    static std::shared_ptr<PkexecRunning> childProcessRunner(std::function<void(std::function<void()>)> post);

    /// How answers reach the owner's thread.
    struct Loop {
        /// Runs work on the owner's thread soon; any thread may call it.
        std::function<void(std::function<void()>)> post;
        /// Runs work once on the owner's thread `seconds` from now; called on the owner's thread.
        std::function<void(double seconds, std::function<void()>)> after;
    };

    /// Long enough for the bus to start the daemon on a first call, short enough that a stuck
    /// daemon holds nothing up for long.
    static constexpr double defaultTimeout = 5.0;
    static constexpr const char *pkexec = "/usr/bin/pkexec";
    /// The approval runs through pkexec, which Debian ships in a package of its own. Said when it
    /// went missing after the status last offered "Set up".
    static constexpr const char *pkexecMissingReason =
        "pkexec is not installed: install the package \"pkexec\", then choose Set up again";
    /// pkexec could not show a password prompt: said instead of a refusal nobody made.
    static constexpr const char *noAuthenticationAgentReason =
        "nothing could ask for the administrator password, because no polkit authentication agent is "
        "running. GNOME, KDE Plasma and Xfce sessions start one when you log in; in any other session, "
        "start an authentication agent, then choose Set up again";
    /// polkit refused without asking, since this process's session is not at the computer's screen.
    static constexpr const char *notAtScreenInstallReason =
        "only someone signed in at this computer's own screen can set up the helper";
    static constexpr const char *notAtScreenRemoveReason =
        "only someone signed in at this computer's own screen can remove the helper";
    static constexpr const char *noPolkitReason =
        "nothing could ask for the administrator password, because the system's polkit service could not "
        "be reached. Make sure it (the package \"polkitd\") and the system bus are running, as they are on "
        "GNOME, KDE Plasma and Xfce, then choose Set up again";

    /// `runner` runs pkexec. `executable` is this process's own (`currentExecutable()`).
    HelperClient(Loop loop, std::shared_ptr<PkexecRunning> runner, Installation installation,
                 std::filesystem::path executable, double timeout = defaultTimeout);
    /// Calls still unanswered are dropped without an answer.
    ~HelperClient();
    HelperClient(const HelperClient &) = delete;
    HelperClient &operator=(const HelperClient &) = delete;

    /// This process's executable, as the kernel knows it.
    static std::filesystem::path currentExecutable();

    /// Worked out afresh on every read, from the files alone: nothing is sent to the daemon. Not
    /// installed only when an install could work: this is the installed application, the helper is
    /// shipped, and pkexec is there to run its registration.
    Status status() override;

    /// Registers the daemon: runs the registration program's "install" through pkexec.
    void install(Done done) override;
    /// Switches lid-closed mode off (when the daemon is enabled), then runs the registration
    /// program's "uninstall" through pkexec; on success the connection is dropped.
    void uninstall(Done done) override;

    /// The daemon's answer (its error text is not passed on).
    void setLidMode(bool on, Answer answer) override;
    /// Whether lid-closed mode is still on, renewing its lease.
    void heartbeat(Answer answer) override;
    /// Sent without waiting for an answer.
    void sleepNow() override;
    void scheduleWake(Date at, Answer answer) override;
    /// Sent without waiting for an answer.
    void cancelScheduledWake() override;

private:
    using Argument = std::variant<std::monostate, bool, double>;
    struct Calls;

    void call(const char *member, Argument argument, Answer answer);
    void runRegistration(const char *action, Done done);
    /// Tells a refusal by polkit once logind has said, away from the owner's thread, whether this
    /// process's session is at the computer's screen.
    void explainRefusal(const char *action, PkexecRunning::Outcome outcome, Done done);

    Loop loop_;
    std::shared_ptr<PkexecRunning> runner_;
    Installation installation_;
    std::filesystem::path executable_;
    double timeout_;
    std::shared_ptr<Calls> calls_;
    std::unique_ptr<platform::BusCallThread> link_; // after `calls_`: it stops before they go
    /// Asks logind after a refusal; joined before the next and when the client goes.
    std::thread sessionQuestion_;
};

} // namespace pelimor
