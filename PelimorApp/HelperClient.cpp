#include "PelimorApp/HelperClient.h"

#include "PelimorCore/Pelimor.h"
#include "PelimorCore/PelimorHelperProtocol.h"
#include "helper-daemon/register/HelperInstallLayout.h"
#include "helper-daemon/register/RegistrationStatus.h"
#include "platform/dbus/BusCallThread.h"
#include "platform/log/SystemLog.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <sys/stat.h>
#include <system_error>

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

/// What a failed run of the registration program means to the user.
std::string registrationFailure(const fs::path &root, const char *action,
                                std::optional<std::int32_t> status) {
    const std::string verb = std::string(action) == "install" ? "install" : "remove";
    if (!status) {
        std::error_code error;
        if (!fs::exists(underRoot(root, HelperClient::pkexec), error)) {
            return HelperClient::pkexecMissingReason;
        }
        return std::string("could not start ") + HelperClient::pkexec;
    }
    switch (*status) {
    case 126:
        return "the password dialog was dismissed";
    case 127:
        return "not authorized to " + verb + " the helper";
    case helper::RegistrationStatus::helperMissing:
        return HelperClient::missingReason;
    case helper::RegistrationStatus::unsafePlace:
        // The bus would start whatever a user renamed into its place as root.
        return "the helper program or a folder above it can be changed by users other than root, so it "
               "was not " +
               std::string(verb == "install" ? "installed" : "removed");
    case helper::RegistrationStatus::cannotWrite:
        return "could not " + std::string(verb == "install" ? "write" : "remove") +
               " the helper's system files";
    default:
        return "the helper could not be " + std::string(verb == "install" ? "installed" : "removed") +
               " (status " + std::to_string(*status) + ")";
    }
}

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

HelperClient::HelperClient(Loop loop, std::shared_ptr<CommandRunning> runner, Installation installation,
                           fs::path executable, double timeout)
    : loop_(std::move(loop)), runner_(std::move(runner)), installation_(std::move(installation)),
      executable_(std::move(executable)), timeout_(timeout), calls_(std::make_shared<Calls>()) {}

HelperClient::~HelperClient() = default;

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
    runner_->run(pkexec, {program.string(), action},
                 [this, alive, action, done = std::move(done)](std::optional<std::int32_t> status) {
                     if (status && *status == helper::RegistrationStatus::ok) {
                         if (std::string(action) == "uninstall" && alive.lock() && link_) {
                             link_->dropConnection();
                         }
                         done(std::nullopt);
                     } else {
                         done(registrationFailure(installation_.root, action, status));
                     }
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
