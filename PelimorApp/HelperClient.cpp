#include "PelimorApp/HelperClient.h"

#include "PelimorCore/Pelimor.h"
#include "PelimorCore/PelimorHelperProtocol.h"
#include "helper-daemon/register/HelperInstallLayout.h"
#include "helper-daemon/register/RegistrationStatus.h"
#include "platform/dbus/BusCallThread.h"
#include "platform/dbus/LogindSessions.h"
#include "platform/log/SystemLog.h"
#include "platform/process/ProcessCommandRunner.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace pelimor {
namespace {

namespace fs = std::filesystem;

fs::path underRoot(const fs::path &root, const fs::path &path) {
    return root / path.relative_path();
}

bool isExecutableFile(const fs::path &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0;
}

bool sameExecutable(const fs::path &a, const fs::path &b) {
    std::error_code error;
    if (fs::equivalent(a, b, error) && !error) {
        return true;
    }
    return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error) && !a.empty();
}

std::string seconds(double value) {
    return std::to_string(static_cast<long long>(std::ceil(value))) + " s";
}

// pkexec's own words on its standard error (not translated), which its exit status 127 leaves apart:
// polkit could not be reached, nothing could show a password prompt, or the administrator said no.
constexpr std::string_view noAuthority = "Error getting authority";
constexpr std::string_view noAgent = "No authentication agent found";
/// What it says when, without --disable-internal-agent, it tries a prompt of its own and finds no
/// terminal for it.
constexpr std::string_view noTextualAgent = "textual authentication agent";
constexpr std::string_view notAuthorized = "Not authorized";

bool says(const std::string &output, std::string_view words) {
    return output.find(words) != std::string::npos;
}

/// A line of a program's standard error fit to show: no control characters, not too long.
std::string shown(std::string_view line) {
    constexpr std::size_t limit = 300;
    std::string text;
    for (const char c : line.substr(0, limit)) {
        text += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
    }
    return text;
}

/// The registration program's own reason ("pelimor-helper-register: …", its last such line); empty
/// when it gave none.
std::string registrationReason(const std::string &output) {
    constexpr std::string_view prefix = "pelimor-helper-register: ";
    std::string reason;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        const std::string_view line = std::string_view(output).substr(start, end - start);
        if (line.starts_with(prefix)) {
            reason = shown(line.substr(prefix.size()));
        }
        start = end + 1;
    }
    return reason;
}

/// The first line pkexec wrote that says something.
std::string firstLine(const std::string &output) {
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            end = output.size();
        }
        const std::string line = shown(std::string_view(output).substr(start, end - start));
        if (line.find_first_not_of(' ') != std::string::npos) {
            return line;
        }
        start = end + 1;
    }
    return {};
}

/// Whether pkexec ended because polkit said no, rather than because it could ask nobody.
bool refusedByPolkit(const HelperClient::PkexecRunning::Outcome &outcome) {
    const std::string &output = outcome.errorOutput;
    return outcome.status == 127 && !says(output, noAuthority) && !says(output, noAgent) &&
           !says(output, noTextualAgent) && says(output, notAuthorized);
}

/// What a failed run of the registration program means to the user. `atScreen` is false when logind
/// said this process's session is not at the computer's own screen, where polkit refuses unasked.
std::string registrationFailure(const fs::path &root, const char *action,
                                const HelperClient::PkexecRunning::Outcome &outcome, bool atScreen = true) {
    const std::string verb = std::string(action) == "install" ? "install" : "remove";
    const std::string done = verb == "install" ? "installed" : "removed";
    if (!outcome.status) {
        std::error_code error;
        if (!fs::exists(underRoot(root, HelperClient::pkexec), error)) {
            return HelperClient::pkexecMissingReason;
        }
        return std::string("could not start ") + HelperClient::pkexec;
    }
    const std::string &output = outcome.errorOutput;
    switch (*outcome.status) {
    case 126:
        return "the password dialog was dismissed";
    case 127:
        // Nobody was asked, so nobody refused: say what would let a prompt appear.
        if (says(output, noAuthority)) {
            return HelperClient::noPolkitReason;
        }
        if (says(output, noAgent) || says(output, noTextualAgent)) {
            return HelperClient::noAuthenticationAgentReason;
        }
        if (says(output, notAuthorized)) {
            if (!atScreen) {
                return verb == "install" ? HelperClient::notAtScreenInstallReason
                                         : HelperClient::notAtScreenRemoveReason;
            }
            return "not authorized to " + verb + " the helper";
        }
        if (const std::string line = firstLine(output); !line.empty()) {
            return "pkexec could not run the helper's registration: " + line;
        }
        return "pkexec could not run the helper's registration (status 127)";
    case helper::RegistrationStatus::helperMissing:
        return HelperClient::missingReason;
    case helper::RegistrationStatus::unsafePlace:
        // The bus would start as root whatever a user put in such a place.
        if (const std::string reason = registrationReason(output); !reason.empty()) {
            return reason + ", so the helper was not " + done;
        }
        return "the helper program or a folder it or its system files are in can be changed by users other "
               "than root, so it was not " +
               done;
    case helper::RegistrationStatus::cannotWrite: {
        const std::string reason = registrationReason(output);
        return "could not " + std::string(verb == "install" ? "write" : "remove") +
               " the helper's system files" + (reason.empty() ? "" : " (" + reason + ")");
    }
    default:
        return "the helper could not be " + done + " (status " + std::to_string(*outcome.status) + ")";
    }
}

/// pkexec as a child process of this one. It runs with no time limit: its password prompt stays up
/// as long as the person takes, and once it has switched to root this process could not stop it
/// anyway. Its standard error is kept, since that is where pkexec and the helper say why they
/// refused when the exit status alone cannot tell.
class ChildProcessPkexec final : public HelperClient::PkexecRunning {
public:
    /// Far more than either ever says; the bound only keeps a runaway from filling memory.
    static constexpr std::size_t maxErrorOutput = 64 * 1024;

    explicit ChildProcessPkexec(std::function<void(std::function<void()>)> post)
        : runner_(std::move(post), {.timeLimit = std::nullopt, .errorOutputLimit = maxErrorOutput}) {}

    void run(const std::string &path, const std::vector<std::string> &arguments,
             Completion completion) override {
        runner_.run(path, arguments,
                    [completion = std::move(completion)](platform::ProcessCommandRunner::Result result) {
                        completion({result.status, std::move(result.errorOutput)});
                    });
    }

private:
    platform::ProcessCommandRunner runner_;
};

} // namespace

/// The calls in flight, on the owner's thread. Work posted from the link's thread and time-outs
/// reach it only while the client exists.
struct HelperClient::Calls {
    struct Call {
        std::string member;
        Argument argument;
        std::vector<Answer> answers;
    };

    std::map<std::uint64_t, Call> inFlight;
    /// The newest call sent per operation, which an identical request joins.
    std::map<std::string, std::uint64_t> newest;
    std::uint64_t nextID = 1;

    /// The first outcome of call `id` answers everybody waiting on it; later ones find nothing.
    void finish(std::uint64_t id, std::optional<bool> answer, const std::string &error) {
        const auto found = inFlight.find(id);
        if (found == inFlight.end()) {
            return;
        }
        Call call = std::move(found->second);
        inFlight.erase(found);
        if (auto newestOf = newest.find(call.member); newestOf != newest.end() && newestOf->second == id) {
            newest.erase(newestOf);
        }
        if (!answer) {
            platform::systemLog("Pelimor: helper call on the system bus failed: " + error);
        }
        for (const Answer &reply : call.answers) {
            if (reply) {
                reply(answer.value_or(false));
            }
        }
    }
};

HelperClient::Installation HelperClient::Installation::built() {
    Installation installation;
    installation.applicationExecutable = helper::layout::applicationExecutable;
    installation.helperExecutable = helper::layout::helperExecutable;
    installation.registrationProgram = helper::layout::registrationProgram;
    installation.registeredFiles = {helper::layout::activationFile, helper::layout::unitFile,
                                    helper::layout::policyFile};
    return installation;
}

std::shared_ptr<HelperClient::PkexecRunning>
HelperClient::childProcessRunner(std::function<void(std::function<void()>)> post) {
    return std::make_shared<ChildProcessPkexec>(std::move(post));
}

HelperClient::HelperClient(Loop loop, std::shared_ptr<PkexecRunning> runner, Installation installation,
                           fs::path executable, double timeout)
    : loop_(std::move(loop)), runner_(std::move(runner)), installation_(std::move(installation)),
      executable_(std::move(executable)), timeout_(timeout), calls_(std::make_shared<Calls>()) {}

HelperClient::~HelperClient() {
    if (sessionQuestion_.joinable()) {
        sessionQuestion_.join();
    }
}

fs::path HelperClient::currentExecutable() {
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error);
}

HelperClient::Status HelperClient::status() {
    // The daemon serves the installed executable alone; a build run from elsewhere would be refused.
    if (!sameExecutable(executable_, installation_.applicationExecutable)) {
        return Status::unavailable(notBundledReason);
    }
    const fs::path &root = installation_.root;
    if (!isExecutableFile(underRoot(root, installation_.helperExecutable)) ||
        !isExecutableFile(underRoot(root, installation_.registrationProgram))) {
        return Status::unavailable(missingReason);
    }
    for (const fs::path &file : installation_.registeredFiles) {
        std::error_code error;
        if (!fs::is_regular_file(underRoot(root, file), error)) {
            return isExecutableFile(underRoot(root, pkexec)) ? Status::notInstalled()
                                                             : Status::unavailable(pkexecNeededReason);
        }
    }
    return Status::enabled();
}

void HelperClient::install(Done done) {
    runRegistration("install", std::move(done));
}

void HelperClient::uninstall(Done done) {
    // Lid-closed mode goes off first: once unregistered, nobody could switch it off but the lease.
    std::weak_ptr<Calls> alive = calls_;
    setLidMode(false, [this, alive, done = std::move(done)](bool) mutable {
        if (alive.lock()) {
            runRegistration("uninstall", std::move(done));
        }
    });
}

void HelperClient::runRegistration(const char *action, Done done) {
    const fs::path program = underRoot(installation_.root, installation_.registrationProgram);
    std::weak_ptr<Calls> alive = calls_;
    // Without a desktop's authentication agent, pkexec would put its own password prompt on the
    // terminal the application was started from, if any, where nobody looking at the window would
    // see it, and "Set up" would wait on it unseen; told not to, it says that no agent is running.
    runner_->run(pkexec, {"--disable-internal-agent", program.string(), action},
                 [this, alive, action, root = installation_.root,
                  done = std::move(done)](const PkexecRunning::Outcome &outcome) {
                     if (outcome.status && *outcome.status == helper::RegistrationStatus::ok) {
                         if (std::string(action) == "uninstall" && alive.lock() && link_) {
                             link_->dropConnection();
                         }
                         done(std::nullopt);
                     } else if (refusedByPolkit(outcome) && alive.lock()) {
                         explainRefusal(action, outcome, std::move(done));
                     } else {
                         done(registrationFailure(root, action, outcome));
                     }
                 });
}

void HelperClient::explainRefusal(const char *action, PkexecRunning::Outcome outcome, Done done) {
    if (sessionQuestion_.joinable()) {
        sessionQuestion_.join();
    }
    std::weak_ptr<Calls> alive = calls_;
    // pkexec asks polkit about its parent, this process, so this process's session is the one to ask
    // about. A logind that cannot be asked leaves the refusal as pkexec told it.
    sessionQuestion_ = std::thread([post = loop_.post, alive, action, root = installation_.root,
                                    outcome = std::move(outcome), done = std::move(done)]() mutable {
        std::optional<bool> atScreen;
        if (auto bus = platform::BusConnection::open(platform::BusKind::system)) {
            atScreen = platform::logindSessionAtScreen(*bus, static_cast<std::uint32_t>(::getpid()),
                                                       static_cast<std::uint32_t>(::getuid()));
        }
        post([alive, action, root = std::move(root), outcome = std::move(outcome), done = std::move(done),
              atScreen] {
            if (alive.lock()) {
                done(registrationFailure(root, action, outcome, atScreen.value_or(true)));
            }
        });
    });
}

void HelperClient::setLidMode(bool on, Answer answer) {
    call(PelimorHelperBus::setLidMode, on, std::move(answer));
}

void HelperClient::heartbeat(Answer answer) {
    call(PelimorHelperBus::heartbeat, std::monostate{}, std::move(answer));
}

void HelperClient::sleepNow() {
    call(PelimorHelperBus::sleepNow, std::monostate{}, nullptr);
}

void HelperClient::scheduleWake(Date at, Answer answer) {
    call(PelimorHelperBus::scheduleWake, at.secondsSince1970, std::move(answer));
}

void HelperClient::cancelScheduledWake() {
    call(PelimorHelperBus::cancelScheduledWake, std::monostate{}, nullptr);
}

void HelperClient::call(const char *member, Argument argument, Answer answer) {
    if (status() != Status::enabled()) {
        if (answer) {
            // Never from inside the call: the caller hears back on the loop, as from the daemon.
            loop_.post([answer = std::move(answer)] { answer(false); });
        }
        return;
    }
    Calls &calls = *calls_;
    if (const auto newest = calls.newest.find(member); newest != calls.newest.end()) {
        const auto joined = calls.inFlight.find(newest->second);
        if (joined != calls.inFlight.end() && joined->second.argument == argument) {
            joined->second.answers.push_back(std::move(answer));
            return;
        }
    }
    const std::uint64_t id = calls.nextID++;
    calls.inFlight.emplace(id, Calls::Call{member, argument, {std::move(answer)}});
    calls.newest[member] = id;

    std::weak_ptr<Calls> weak = calls_;
    loop_.after(timeout_, [weak, id, timeout = timeout_] {
        if (auto live = weak.lock()) {
            live->finish(id, std::nullopt, "no answer within " + seconds(timeout));
        }
    });
    if (!link_) {
        // The link's own limit only frees what the client has long given up on.
        const auto backstop = std::chrono::milliseconds(static_cast<long long>(timeout_ * 1000) + 10000);
        link_ = std::make_unique<platform::BusCallThread>(
            platform::BusKind::system, std::string(Pelimor::helperLabel), PelimorHelperBus::objectPath,
            PelimorHelperBus::interface, backstop,
            [weak, post = loop_.post](platform::BusCallThread::Result result) {
                post([weak, result = std::move(result)] {
                    if (auto live = weak.lock()) {
                        live->finish(result.id, result.answer, result.error);
                    }
                });
            });
    }
    link_->send({id, member, argument});
}

} // namespace pelimor
